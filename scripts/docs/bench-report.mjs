#!/usr/bin/env node
// Prints benchmark figures as the rows of docs/benchmarks.md's tables, so
// refreshing the document is a copy, not a rewrite.
//
//   bench-report.mjs run NAME...          runs `make bench-NAME` for each and
//                                         prints its rows (the benchmark's own
//                                         output goes to standard error)
//   bench-report.mjs parse NAME FILE [LOAD]
//                                         the rows of a saved output (LOAD: the
//                                         load average during that run)
//
// NAME: projects, projects-win, status, render, plugin, shell, responsive.
// Each row ends with the date (UTC), the machine (BENCH_MACHINE, or the
// system and its cores) and the 1-minute load average over the run (from
// the benchmark's own output when it prints one).
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { benchRows } from './bench-rows.mjs';

const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

function systemName() {
  try {
    const release = readFileSync('/etc/os-release', 'utf8');
    const name = /^NAME="?([^"\n]+?)(?: GNU\/Linux)?"?$/m.exec(release)?.[1];
    const version = /^VERSION_ID="?([^"\n]+)"?$/m.exec(release)?.[1];
    if (name) return version ? `${name} ${version}` : name;
  } catch {
    // No os-release: fall back to the kernel's name.
  }
  return process.platform;
}

export function machine(bench) {
  const base = process.env.BENCH_MACHINE || `${systemName()}, ${cpus().length} cores`;
  return bench === 'projects-win' ? `${base}, under Wine` : base;
}

export function loadRange(first, last) {
  const [low, high] = [first, last].map((value) => value.toFixed(1)).sort((a, b) => a - b);
  return low === high ? low : `${low}-${high}`;
}

export function formatRows(bench, { rows, loadAverage }, context) {
  const load = loadAverage ?? context.load ?? '?';
  return rows.map((row) => `| ${row.figure} | ${row.floor} | ${row.goal} | ${row.latest} | ${context.date} | ${machine(bench)} | ${load} |`);
}

function today() {
  return new Date().toISOString().slice(0, 10);
}

// Runs `make bench-NAME`, echoing its output to standard error, and keeps
// what it printed on standard output.
function runBench(bench) {
  return new Promise((done, failed) => {
    const child = spawn('make', ['--no-print-directory', `bench-${bench}`], { cwd: ROOT, stdio: ['inherit', 'pipe', 'inherit'] });
    let output = '';
    child.stdout.on('data', (chunk) => {
      output += chunk;
      process.stderr.write(chunk);
    });
    child.on('error', failed);
    child.on('close', (code) => (code === 0 ? done(output) : failed(new Error(`bench-report: make bench-${bench} failed (exit ${code})`))));
  });
}

async function main(args) {
  const [mode, ...rest] = args;
  if (mode === 'parse' && (rest.length === 2 || rest.length === 3)) {
    const [bench, file, load] = rest;
    const rows = benchRows(bench, readFileSync(resolve(file), 'utf8'));
    console.log(formatRows(bench, rows, { date: today(), load }).join('\n'));
    return;
  }
  if (mode === 'run' && rest.length > 0) {
    const lines = [];
    for (const bench of rest) {
      const before = loadavg()[0];
      const output = await runBench(bench);
      const rows = benchRows(bench, output);
      lines.push(`bench-${bench}:`, ...formatRows(bench, rows, { date: today(), load: loadRange(before, loadavg()[0]) }), '');
    }
    console.log(lines.join('\n'));
    return;
  }
  console.error('usage: bench-report.mjs run NAME... | bench-report.mjs parse NAME FILE [LOAD]');
  process.exit(2);
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main(process.argv.slice(2)).catch((error) => {
    console.error(error.message);
    process.exit(1);
  });
}
