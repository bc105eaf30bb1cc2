// Reads what each benchmark prints and turns it into the rows of its table
// in docs/benchmarks.md: figure, floor, goal and the latest figure. The date,
// machine and load average are added by bench-report.mjs. A line a parser
// needs and cannot find is an error naming the benchmark and the line, so a
// benchmark whose output changed is noticed at once instead of dropping rows.

const PATH_NAMES = { avx512: 'AVX-512', avx2: 'AVX2', bytewise: 'bytewise' };

function fail(bench, what) {
  throw new Error(`bench-report: no ${what} in the output of make bench-${bench}`);
}

function need(bench, text, pattern, what) {
  const match = pattern.exec(text);
  if (!match) fail(bench, what);
  return match;
}

const ms = (value) => `${value} ms`;
const count = (digits) => Number(digits).toLocaleString('en-US');
const escapeRegExp = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const against = (ratio, cost, floor) => `${ratio}x (${ms(cost)} against ${floor})`;

// The output of bench_projects split by cache ("cache: N places ..." starts
// each one); the large cache's refresh follows its cold reads.
function cacheSections(text) {
  return text.split(/^(?=cache: )/m).filter((part) => part.startsWith('cache: '));
}

function refreshRow(bench, section, places) {
  const floor = need(bench, section, /^list and identity \(floor\)\s+([\d.]+)/m, 'refresh floor line')[1];
  const refresh = need(bench, section, /^refresh, nothing changed\s+([\d.]+)/m, 'refresh line')[1];
  const ratio = need(bench, section, /^refresh \/ list and identity:\s+([\d.]+)x/m, 'refresh ratio line')[1];
  return {
    figure: `refresh, nothing changed, ${places}`,
    floor: 'listing the cache folder and getting each file\'s identity',
    goal: 'at most 1.3x',
    latest: against(ratio, refresh, ms(floor)),
  };
}

function projectsRows(bench, text) {
  const rows = [];
  const sections = cacheSections(text);
  if (sections.length === 0) fail(bench, '"cache: N places" line');
  for (const section of sections) {
    const places = Number(need(bench, section, /^cache: (\d+) places/, 'cache line')[1]);
    if (places >= 10000) {
      const floor = need(bench, section, /^list and read \(floor\)\s+([\d.]+)/m, 'list-and-read floor line')[1];
      const cost = need(bench, section, /^list_projects\s+([\d.]+)/m, 'list_projects line')[1];
      const ratio = need(bench, section, /^list_projects \/ list and read:\s+([\d.]+)x/m, 'list-and-read ratio line')[1];
      rows.push({
        figure: 'cold read, 10,000 small places',
        floor: 'listing the cache folder and reading the same files',
        goal: 'at most 2x',
        latest: against(ratio, cost, ms(floor)),
      });
      rows.push(refreshRow(bench, section, '10,000 small places'));
      continue;
    }
    const raw = need(bench, section, /^read raw \(floor\)\s+([\d.]+)/m, 'raw read line')[1];
    const coldReads = [...section.matchAll(/^list_projects, (\w+)\s+([\d.]+)\s+\d+\s+([\d.]+)x raw read/gm)];
    if (coldReads.length === 0) fail(bench, 'cold read line ("list_projects, PATH ...")');
    for (const [, path, cost, ratio] of coldReads) {
      rows.push({
        figure: `cold read, ${places} places (110 MB), ${PATH_NAMES[path] || path}`,
        floor: 'a raw read of the same bytes',
        goal: path === 'bytewise' ? 'none (the path for processors without AVX2)' : 'at most 2x',
        latest: against(ratio, cost, ms(raw)),
      });
    }
    const faster = need(bench, section, /^nlohmann parse \/ list_projects on the fastest path: ([\d.]+)x/m, 'nlohmann line')[1];
    rows.push({
      figure: `cold read, ${places} places, against a plain nlohmann::json parse`,
      floor: 'nlohmann::json parse of the same files',
      goal: 'at least 5x faster',
      latest: `${faster}x faster`,
    });
    rows.push(refreshRow(bench, section, `${places} places`));
  }
  return rows;
}

function statusRows(bench, text) {
  const floor = need(bench, text, /^floor: spawn status \+ two raw exchanges\s+([\d.]+)/m, 'floor line')[1];
  const cost = need(bench, text, /^build_status\s+([\d.]+)/m, 'build_status line')[1];
  const ratio = need(bench, text, /^build_status \/ floor: ([\d.]+)x/m, 'ratio line')[1];
  return [{
    figure: '`build_status` (the status snapshot)',
    floor: 'spawning the `status` executable once and two raw loopback exchanges',
    goal: 'at most 1.2x',
    latest: against(ratio, cost, ms(floor)),
  }];
}

// The render benchmark's header carries the load average of its own run.
function renderRows(bench, text) {
  const header = need(bench, text, /^render benchmark: (\d+) places.*load average ([\d.]+)/m, 'header line');
  const places = count(header[1]);
  const lines = [...text.matchAll(/^ {2}(\S.*?)\s+([\d.]+) ms\s+x([\d.]+) floor\s+x100 ([\d.]+)/gm)];
  const floorLine = lines.find((line) => line[1] === 'Debugger (floor)');
  if (!floorLine) fail(bench, '"Debugger (floor)" line');
  const rows = [];
  for (const [, name, cost, ratio, x100] of lines) {
    if (name === floorLine[1]) continue;
    const held = name === 'Projects' || name.startsWith('refresh');
    rows.push({
      figure: name.startsWith('refresh') ? `${name} in sight, ${places} places` : `opening ${name}, ${places} places`,
      floor: 'opening the Debugger view',
      goal: held ? 'at most 1.5x' : 'no growth with the places (x100 near 1)',
      latest: `${ratio}x (${ms(cost)} against ${ms(floorLine[2])}); ${x100}x its cost with 100 places`,
    });
  }
  return { rows, loadAverage: header[2] };
}

// bench/run.lua: the rescan and apply rows, each a line "NAME median ... ms
// floor ... ms ratio ...x".
function pluginLoopRows(bench, text) {
  const [, instances, scripts] = need(bench, text, /^place: (\d+) instances, (\d+) managed scripts/m, '"place" line');
  const list = `applying an unchanged ${count(scripts)}-record list`;
  const held = [
    ['rescan', `one-go rescan, ${count(instances)} instances, ${count(scripts)} scripts`, 'a bare walk of the same descendants', 'at most 1.5x'],
    ['apply', list, 'comparing each listed source with the script\'s', 'at most 1.5x'],
    ['apply against the required work', list, 'the work its acknowledgement requires (find by id, compare, one entry each, encode)', 'at most 1.2x'],
  ];
  return held.map(([name, figure, floor, goal]) => {
    const pattern = new RegExp(`^${escapeRegExp(name)}\\s+median\\s+([\\d.]+) ms\\s+floor\\s+([\\d.]+) ms\\s+ratio\\s+([\\d.]+)x`, 'm');
    const [, cost, floorCost, ratio] = need(bench, text, pattern, `"${name}" line`);
    return { figure, floor, goal, latest: against(ratio, cost, ms(floorCost)) };
  });
}

// bench/large_place.lua: the longest slice, the share of a core and the
// rescan's find time.
function pluginRows(bench, text) {
  const rows = pluginLoopRows(bench, text);
  const instances = count(need(bench, text, /^large place: (\d+) instances/m, '"large place" line')[1]);
  const quiet = need(bench, text, /^quiet (\d+) s,/m, '"quiet N s" line')[1];
  // Each slice at its least over the runs when there were several, else the one run.
  const least = /^ {2}least\s+longest slice\s+([\d.]+) ms.*?CPU\s+([\d.]+)% of one core/m.exec(text)
    || need(bench, text, /^ {2}run 1\s+longest slice\s+([\d.]+) ms.*?CPU\s+([\d.]+)% of one core/m, '"run 1" line');
  const over = least[0].includes('least') ? 'each slice at its least over the runs' : 'one run';
  rows.push({
    figure: `longest slice of plugin work, ${instances} instances, ${quiet} quiet s`,
    floor: 'none (an absolute bound)',
    goal: 'at most 8 ms',
    latest: `${least[1]} ms (${over})`,
  });
  rows.push({
    figure: `plugin's share of one core, ${instances} instances, ${quiet} quiet s`,
    floor: 'none (an absolute bound)',
    goal: 'at most 5%',
    latest: `${least[2]}% (${over})`,
  });
  const found = need(bench, text, /^rescan: a script no signal announced is found after ([\d.]+) s at most, ([\d.]+) s on average/m, 'rescan line');
  rows.push({
    figure: `a script no signal announced found by the rescan, ${instances} instances`,
    floor: 'none (an absolute bound)',
    goal: 'within 2 s up to 50,000 instances, about instances / 30,000 s beyond',
    latest: `${found[1]} s at most, ${found[2]} s on average`,
  });
  return rows;
}

function shellRows(bench, text) {
  const rows = [];
  const names = { 'launch to GET /health': 'at most 1.2x', 'RSS of process tree': 'at most 1.2x', 'PSS of process tree': 'none (beside RSS)' };
  for (const [name, goal] of Object.entries(names)) {
    const line = need(bench, text, new RegExp(`^${escapeRegExp(name)}\\s+([\\d.]+) (\\S+)\\s+([\\d.]+) \\S+\\s+([\\d.]+)x`, 'm'), `"${name}" line`);
    rows.push({
      figure: `${name}, the window`,
      floor: 'a bare WebKitGTK window loading the same page',
      goal,
      latest: `${line[4]}x (${line[1]} ${line[2]} against ${line[3]} ${line[2]})`,
    });
  }
  return rows;
}

// Two window lines: first the window with commands on its UI thread (the
// floor), then the window with its command worker.
function responsiveRows(bench, text) {
  const seconds = need(bench, text, /^UI-thread stalls over (\d+) s/m, 'header line')[1];
  const windows = [...text.matchAll(/^\S.*?\s+\d+\s+(\d+) ms\s+(\d+) ms\s+(\d+) ms\s+[\d.]+ ms\s+\d+\s*$/gm)];
  if (windows.length !== 2) fail(bench, 'pair of window lines');
  const [uiThread, worker] = windows;
  return [{
    figure: `longest UI-thread stall over ${seconds} s, daemon never answers`,
    floor: 'the same window with every command on its UI thread',
    goal: 'none set (the e2e test checks the window keeps answering)',
    latest: `${worker[1]} ms (${worker[2]} ms after boot; 99th percentile ${worker[3]} ms) against ${uiThread[1]} ms`,
  }];
}

export const PARSERS = {
  projects: projectsRows,
  'projects-win': projectsRows,
  status: statusRows,
  render: renderRows,
  plugin: pluginRows,
  shell: shellRows,
  responsive: responsiveRows,
};

// The rows of one benchmark's output, and the load average when the
// benchmark printed its own.
export function benchRows(bench, text) {
  const parse = PARSERS[bench];
  if (!parse) throw new Error(`bench-report: no benchmark "${bench}"; known: ${Object.keys(PARSERS).join(', ')}`);
  const result = parse(bench, text);
  return Array.isArray(result) ? { rows: result, loadAverage: null } : result;
}
