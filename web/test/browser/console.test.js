import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { appStatus, project, script } from '../fixtures/records.js';
import { populatedScenario } from '../fixtures/scenario.js';
import { startFakeHealth } from './fake-health.js';
import { launchChromium } from './launch.js';
import { DIST_DIR, NARROW, openConsole, requireBuiltPage, WIDE } from './page.js';
import { serveFolder } from './static-server.js';

const VIEWS = ['Status', 'Projects', 'Studio Setup', 'Code', 'Debugger', 'Daemon', 'Logs'];
let chromium;
let server;
let opened = [];

beforeAll(async () => {
  requireBuiltPage();
  server = await serveFolder(DIST_DIR);
  chromium = await launchChromium();
});

afterAll(async () => {
  await chromium?.close();
  await server?.close();
});

afterEach(async () => {
  for (const view of opened) await view.close();
  opened = [];
});

async function open(options) {
  const view = await openConsole(chromium.browser, server.url, options);
  opened.push(view);
  return view;
}

const text = (page, selector) => page.locator(selector).first().textContent();

describe('the built page in Chromium', () => {
  it('is the document the window serves, and loads without errors', async () => {
    const { page, errors, booted } = await open({ scenario: populatedScenario() });
    await booted();
    expect(await page.title()).toBe('Tarnwick');
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('en');
    expect(await page.evaluate(() => document.body.children.length)).toBe(1);
    const assets = await page.evaluate(() => [...document.querySelectorAll('head script, head link[rel=stylesheet], .brand img')]
      .map((el) => [el.tagName, el.getAttribute('src') ?? el.getAttribute('href'), el.getAttribute('crossorigin')]));
    expect(assets).toEqual([
      ['SCRIPT', expect.stringMatching(/^\/assets\/index-[\w-]+\.js$/), ''],
      ['LINK', expect.stringMatching(/^\/assets\/index-[\w-]+\.css$/), ''],
      ['IMG', expect.stringMatching(/^\/assets\/brand-[\w-]+\.png$/), null],
    ]);
    expect(await page.evaluate(() => document.querySelector('.brand img').naturalWidth)).toBe(256);
    expect(errors).toEqual([]);
  });

  it('shows the boot overlay for 760 ms, then the Status view', async () => {
    const { page, advance, screenshot } = await open({ scenario: populatedScenario() });
    await page.waitForSelector('.loader .scanbar');
    expect(await text(page, '.loader h1')).toBe('VELTRANE CONTROL');
    await screenshot('00-boot-overlay');
    await advance(759);
    expect(await page.locator('.loader').count()).toBe(1);
    await advance(1);
    await page.waitForSelector('.loader', { state: 'detached' });
    expect(await text(page, '.topbar h1')).toBe('Status');
    expect(await text(page, '.status-pill')).toBe('LINK ONLINE');
    await page.click('.nav button[data-view="Logs"]');
    expect(await text(page, '.log-mode li')).toMatch(/^\d\d:\d\d:\d\d {2}Veltrane command shell initialized\.$/);
  });

  it('navigates through all seven views and saves a screenshot of each', async () => {
    const view = await open({ scenario: populatedScenario() });
    const { page, booted, screenshot } = view;
    await booted();
    for (const [index, name] of VIEWS.entries()) {
      await page.click(`.nav button[data-view="${name}"]`);
      expect(await text(page, '.topbar h1')).toBe(name);
      expect(await page.locator('.nav button.active').getAttribute('data-view')).toBe(name);
      await screenshot(`${String(index + 1).padStart(2, '0')}-${name.toLowerCase().replace(' ', '-')}`);
    }
    expect(await page.locator('.log-mode li').count()).toBe(1);
  });

  it('an action shows BUSY and disables the controls until it answers', async () => {
    const scenario = { ...populatedScenario(), hold: ['start_daemon'] };
    const { page, booted, calls } = await open({ scenario });
    await booted();
    await page.click('[data-action="start_daemon"]');
    await page.waitForSelector('[data-action="start_daemon"]:text-is("BUSY")');
    const states = await page.$$eval('[data-action], [data-autostart], .ghost[data-refresh]', (els) => els.map((el) => el.disabled));
    expect(states.every(Boolean)).toBe(true);
    await page.click('[data-action="stop_daemon"]', { force: true });
    expect(await calls('stop_daemon')).toBe(0);
    await page.evaluate(() => window.__fake.release());
    await page.waitForSelector('[data-action="start_daemon"]:text-is("START"):enabled');
    expect(await page.evaluate(() => document.activeElement.getAttribute('data-action'))).toBe('start_daemon');
    expect(await calls('list_projects')).toBe(2);
    await page.click('.nav button[data-view="Logs"]');
    expect(await text(page, '.log-mode li')).toMatch(/ {2}start_daemon done\.$/);
  });

  it('a place row opens the Code view on that place', async () => {
    const scenario = populatedScenario({ projectCount: 3 });
    const second = scenario.answers.list_projects[1].placeId;
    const { page, booted } = await open({ scenario });
    await booted();
    await page.click('.nav button[data-view="Projects"]');
    await page.click(`.project-row[data-place-id="${second}"] .project-id`);
    await page.waitForSelector('.ide-layout');
    expect(await text(page, '.tree-title')).toBe(`VELTRANE:${second}`);
    const places = await page.evaluate(() => window.__fake.calls
      .filter((c) => c.args?.messageType === 'script:list').map((c) => c.args.placeId));
    expect(places.at(-1)).toBe(second);
    await page.click('.file-tree li[data-script-path="StarterPlayer.StarterPlayerScripts.Module03"]');
    expect(await page.locator('.file.active').getAttribute('data-script-path')).toBe('StarterPlayer.StarterPlayerScripts.Module03');
    expect(await text(page, '.editor-tabs .active')).toBe('StarterPlayer.StarterPlayerScripts.Module03');
  });

  it('keeps typed AI settings, focus and caret across three refresh cycles', async () => {
    const { page, booted, advance, calls } = await open({ scenario: populatedScenario() });
    await booted();
    await page.click('.nav button[data-view="Studio Setup"]');
    await page.selectOption('select[name=provider]', 'anthropic');
    await page.fill('input[name=model]', 'claude-sonnet');
    await page.fill('input[name=aiMaxTokens]', '4096');
    await page.click('input[name=apiKey]');
    await page.keyboard.type('sk-live-typed-key');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    const before = await calls('app_status');
    for (let cycle = 1; cycle <= 3; cycle += 1) {
      // Each refresh brings a new GitHub login, so the page is rebuilt.
      await page.evaluate((n) => {
        window.__fake.scenario.rpc['git:githubStatus'].githubLogin = `operator-${n}`;
        document.querySelector('input[name=apiKey]').dataset.old = 'yes';
      }, cycle);
      await advance(7000);
      expect(await calls('app_status')).toBe(before + cycle);
      expect(await text(page, '.setup-grid .panel:nth-child(4) h2')).toBe(`operator-${cycle}`);
      expect(await page.getAttribute('input[name=apiKey]', 'data-old')).toBeNull();
    }
    expect(await page.inputValue('input[name=apiKey]')).toBe('sk-live-typed-key');
    expect(await page.inputValue('input[name=model]')).toBe('claude-sonnet');
    expect(await page.inputValue('input[name=aiMaxTokens]')).toBe('4096');
    expect(await page.inputValue('select[name=provider]')).toBe('anthropic');
    expect(await page.evaluate(() => [document.activeElement.name, document.activeElement.selectionStart]))
      .toEqual(['apiKey', 15]);
    await page.keyboard.type('!');
    expect(await page.inputValue('input[name=apiKey]')).toBe('sk-live-typed-k!ey');
    await page.click('button[type=submit]');
    await page.waitForFunction(() => window.__fake.calls.some((c) => c.command === 'save_ai_config'));
    const sent = await page.evaluate(() => window.__fake.calls.find((c) => c.command === 'save_ai_config').args);
    expect(sent).toEqual({ provider: 'anthropic', apiKey: 'sk-live-typed-k!ey', model: 'claude-sonnet', aiMaxTokens: 4096 });
    // Saved: the form starts afresh, and SAVE AI CONFIG keeps the focus.
    await page.waitForSelector('button[type=submit]:enabled');
    expect(await Promise.all(['select[name=provider]', 'input[name=model]', 'input[name=aiMaxTokens]', 'input[name=apiKey]']
      .map((selector) => page.inputValue(selector)))).toEqual(['openai', 'gpt-4.1', '8000', '']);
    expect(await page.evaluate(() => document.activeElement.type)).toBe('submit');
  });

  it('keeps the offset within a view and opens another view at its top', async () => {
    const scenario = populatedScenario({ projectCount: 60 });
    const placeId = scenario.answers.list_projects[30].placeId;
    const { page, booted } = await open({ scenario });
    await booted();
    await page.click('.nav button[data-view="Projects"]');
    await page.evaluate(() => { document.querySelector('.main').scrollTop = 1000; });
    const row = page.locator(`.project-row[data-place-id="${placeId}"]`);
    await row.waitFor();
    expect(await page.evaluate(() => document.querySelector('.main').scrollTop)).toBe(1000);
    await row.click();
    await page.waitForSelector(`.tree-title:text-is("VELTRANE:${placeId}")`);
    expect(await page.evaluate(() => document.querySelector('.main').scrollTop)).toBe(0);
  });

  it.each([WIDE, NARROW])('with 10,000 places at %j keeps scroll and selection across refreshes and reaches every place', async (viewport) => {
    const scenario = populatedScenario({ projectCount: 10000 });
    const places = scenario.answers.list_projects.map((p) => p.placeId);
    const { page, booted, advance, calls } = await open({ scenario, viewport });
    await booted();
    await page.click('.nav button[data-view="Projects"]');
    const inSight = () => page.evaluate(() => {
      const main = document.querySelector('.main').getBoundingClientRect();
      return [...document.querySelectorAll('.project-row')].filter((row) => {
        const box = row.getBoundingClientRect();
        return box.bottom > main.top && box.top < main.bottom;
      }).map((row) => row.getAttribute('data-place-id'));
    });
    expect(await page.locator('.project-row').count()).toBeLessThan(60);
    // Scrolled to the middle: the places in sight are those at that depth.
    const rowTop = await page.$eval('.project-spacer', (el) => el.offsetTop);
    await page.evaluate((top) => { document.querySelector('.main').scrollTop = top; }, rowTop + 5000 * 42);
    // The window follows at the next scroll event, which a loaded machine may deliver late.
    await expect.poll(inSight, { timeout: 20000 }).toContain(places[5000]);
    const sight = await inSight();
    expect(places.indexOf(sight[0])).toBeGreaterThanOrEqual(4999);
    // A refresh that changes one place in sight rebuilds that row only.
    await page.evaluate((id) => {
      const record = window.__fake.scenario.answers.list_projects.find((p) => p.placeId === id);
      record.scriptsCount = 4321;
      for (const row of document.querySelectorAll('.project-row')) row.dataset.old = 'yes';
    }, places[5001]);
    const scrolled = await page.evaluate(() => document.querySelector('.main').scrollTop);
    const before = await calls('list_projects');
    await advance(7000);
    expect(await calls('list_projects')).toBe(before + 1);
    const changed = page.locator(`.project-row[data-place-id="${places[5001]}"]`);
    expect(await changed.locator('span').nth(1).textContent()).toBe('4321 scripts');
    expect(await changed.getAttribute('data-old')).toBeNull();
    expect(await page.locator('.project-row:not([data-old])').count()).toBe(1);
    expect(await page.evaluate(() => document.querySelector('.main').scrollTop)).toBe(scrolled);
    // Keyboard: End, then Tab walks on through places not yet in the table.
    await page.focus(`.project-row[data-place-id="${sight[0]}"]`);
    await page.keyboard.press('End');
    expect(await page.evaluate(() => document.activeElement.getAttribute('data-place-id'))).toBe(places.at(-1));
    expect(await inSight()).toContain(places.at(-1));
    await page.keyboard.press('Home');
    const walked = [];
    for (let i = 0; i < 40; i += 1) {
      walked.push(await page.evaluate(() => document.activeElement.getAttribute('data-place-id')));
      await page.keyboard.press('Tab');
    }
    expect(walked).toEqual(places.slice(0, 40));
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Home');
    expect(await page.locator('.project-row.selected').getAttribute('data-place-id')).toBe(places[0]);
    expect(await page.evaluate(() => getComputedStyle(document.querySelector('.project-row')).height)).toBe('42px');
  });

  it('holds the AI form back below 1024 tokens and sends 8000 untouched', async () => {
    const { page, booted, calls } = await open({ scenario: populatedScenario() });
    await booted();
    await page.click('.nav button[data-view="Studio Setup"]');
    await page.fill('input[name=aiMaxTokens]', '1000');
    await page.click('button[type=submit]');
    expect(await page.evaluate(() => document.activeElement.name)).toBe('aiMaxTokens');
    expect(await calls('save_ai_config')).toBe(0);
    await page.fill('input[name=aiMaxTokens]', '8000');
    await page.click('button[type=submit]');
    await page.waitForFunction(() => window.__fake.count('save_ai_config') === 1);
    const sent = await page.evaluate(() => window.__fake.calls.find((c) => c.command === 'save_ai_config').args);
    expect(sent.aiMaxTokens).toBe(8000);
  });
});

describe('input that is not a value yet', () => {
  it.each(['12e', '-'])('keeps "%s" in Max tokens across a refresh, and SAVE refuses it', async (typed) => {
    const { page, booted, advance, calls } = await open({ scenario: populatedScenario() });
    await booted();
    await page.click('.nav button[data-view="Studio Setup"]');
    await page.click('input[name=aiMaxTokens]');
    await page.keyboard.press('Control+A');
    await page.keyboard.type(typed);
    // A refresh with a new GitHub login rebuilds the view around the form.
    await page.evaluate(() => { window.__fake.scenario.rpc['git:githubStatus'].githubLogin = 'operator-2'; });
    await advance(7000);
    expect(await text(page, '.setup-grid .panel:nth-child(4) h2')).toBe('operator-2');
    expect(await page.$eval('input[name=aiMaxTokens]', (el) => el.validity.badInput)).toBe(true);
    await page.click('button[type=submit]');
    expect(await page.evaluate(() => document.activeElement.name)).toBe('aiMaxTokens');
    expect(await calls('save_ai_config')).toBe(0);
  });
});

describe('hostile text', () => {
  const ATTACK = '"><img src=x onerror="window.__pwned=1"><script>window.__pwned=2</script>&amp;';

  it('place ids, paths and sources render as text and run nothing', async () => {
    const scenario = populatedScenario();
    scenario.answers.app_status = appStatus({ installDir: `C:\\${ATTACK}`, platform: ATTACK, lastError: ATTACK });
    scenario.answers.list_projects = [project(ATTACK, { updatedAt: ATTACK })];
    scenario.rpc['script:list'] = { scripts: [script(`Workspace.${ATTACK}`, `print("${ATTACK}")\n-- </code></pre>${ATTACK}`)] };
    scenario.rpc['git:githubStatus'] = { githubLogin: ATTACK, hasToken: true };
    const { page, booted, errors } = await open({ scenario });
    await booted();
    for (const name of VIEWS) await page.click(`.nav button[data-view="${name}"]`);
    await page.click('.nav button[data-view="Status"]');
    expect(await text(page, '.alert')).toBe(ATTACK);
    expect(await text(page, '.path-line code')).toBe(`C:\\${ATTACK}`);
    await page.click('.nav button[data-view="Projects"]');
    expect(await text(page, '.project-id')).toBe(ATTACK);
    expect(await page.locator('.project-row').getAttribute('data-place-id')).toBe(ATTACK);
    await page.click('.project-row');
    await page.waitForSelector('.ide-layout');
    expect(await text(page, '.code-window code')).toBe(`01print("${ATTACK}")\n02-- </code></pre>${ATTACK}`);
    expect(await page.locator('.file').getAttribute('data-script-path')).toBe(`Workspace.${ATTACK}`);
    await page.click('.nav button[data-view="Studio Setup"]');
    expect(await text(page, '.setup-grid .panel:nth-child(4) h2')).toBe(ATTACK);
    expect(await page.evaluate(() => window.__pwned)).toBeUndefined();
    expect(await page.evaluate(() => document.querySelectorAll('#app img:not(.brand img)').length)).toBe(0);
    expect(await page.evaluate(() => document.querySelectorAll('#app script').length)).toBe(0);
    expect(errors).toEqual([]);
  });
});

describe('layout', () => {
  async function columns(page, selector) {
    return page.$eval(selector, (el) => getComputedStyle(el).gridTemplateColumns.split(' ').length);
  }

  it.each([
    ['1220x760', 4, 2, WIDE],
    ['980x660', 2, 1, NARROW],
  ])('at %s the metrics row has %i columns and the workspace %i', async (size, metrics, workspace, viewport) => {
    const { page, booted, screenshot } = await open({ scenario: populatedScenario(), viewport });
    await booted();
    await screenshot(`layout-${size}`);
    expect(await columns(page, '.metrics')).toBe(metrics);
    expect(await columns(page, '.workspace')).toBe(workspace);
    const rows = await page.$$eval('.metric', (cards) => new Set(cards.map((c) => Math.round(c.getBoundingClientRect().top))).size);
    expect(rows).toBe(4 / metrics);
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    expect(overflow).toBeLessThanOrEqual(0);
  });

  it('ends a long path in an ellipsis on one line', async () => {
    const scenario = populatedScenario();
    scenario.answers.app_status = appStatus({ installDir: `C:\\${'very-long-folder-name\\'.repeat(20)}` });
    const { page, booted } = await open({ scenario, viewport: NARROW });
    await booted();
    const box = await page.$eval('.path-line code', (el) => ({
      clipped: el.scrollWidth > el.clientWidth, height: el.getBoundingClientRect().height,
      overflow: getComputedStyle(el).textOverflow,
    }));
    expect(box).toMatchObject({ clipped: true, overflow: 'ellipsis' });
    expect(box.height).toBeLessThan(40);
  });
});

describe('the Code view with 2,000 scripts', () => {
  // Where each entry in the tree's list sits below the list's top, and the
  // index its place in the full list gives it; equal when the window's
  // arithmetic matches the style sheet.
  const placed = (page) => page.$$eval('.file-tree li.file', (entries) => entries.map((entry) => {
    const list = entry.parentElement.getBoundingClientRect().top;
    return [Number(entry.dataset.scriptPath.replace(/^.*Module/, '')) - 1, Math.round(entry.getBoundingClientRect().top - list)];
  }));

  it.each([['1220x760', WIDE], ['980x660', NARROW]])('at %s the tree scrolls on its own and holds only what is in sight', async (size, viewport) => {
    const { page, booted, screenshot } = await open({ scenario: populatedScenario({ scriptCount: 2000, lines: 20 }), viewport });
    await booted();
    await page.click('.nav button[data-view="Code"]');
    await page.waitForSelector('.file-tree li.file');
    expect(await text(page, '.terminal')).toContain('2000 scripts indexed');
    const tree = await page.$eval('.file-tree', (el) => ({ scrolls: el.scrollHeight > el.clientHeight, bottom: el.getBoundingClientRect().bottom }));
    expect(tree.scrolls).toBe(true);
    expect(tree.bottom).toBeLessThanOrEqual(viewport.height);
    // The main column itself does not scroll: the tree does.
    expect(await page.$eval('.main', (el) => el.scrollHeight - el.clientHeight)).toBeLessThanOrEqual(1);
    for (const top of [0, 29 * 1234, 1e9]) {
      await page.$eval('.file-tree', (el, to) => { el.scrollTop = to; }, top);
      await page.waitForFunction((to) => {
        const first = document.querySelector('.file-tree li.file');
        return to === 0 ? first.dataset.scriptPath.endsWith('Module01') : !first.dataset.scriptPath.endsWith('Module01');
      }, top);
      const entries = await placed(page);
      expect(entries.length).toBeLessThan(60);
      for (const [index, y] of entries) expect(y).toBe(index * 29);
    }
    const last = 'ServerStorage.Module2000';
    await page.click(`.file-tree li[data-script-path="${last}"]`);
    expect(await text(page, '.editor-tabs .active')).toBe(last);
    expect(await text(page, '.code-window code')).toContain(`-- ${last}`);
    await screenshot(`code-2000-scripts-${size}`);
  });
});

describe('browser preview', () => {
  const HEALTH = { version: '3.1.4', releaseTag: 'v3.1.4', uptime: 3725, gitInstalled: true, update: { state: 'idle' } };
  let health;

  beforeAll(async () => {
    health = await startFakeHealth(HEALTH);
  });

  afterAll(async () => {
    await health?.close();
  });

  it('shows the preview snapshot and the health fields from a daemon that allows cross-origin reads', async () => {
    health.settings.allowCrossOrigin = true;
    const { page, booted } = await open();
    await booted();
    expect(health.settings.requests).toBeGreaterThan(0);
    expect(await text(page, '.sidebar-footer em')).toBe('browser preview');
    expect(await text(page, '.status-pill')).toBe('RPC LIMITED');
    expect(await page.$$eval('.metric strong', (els) => els.map((el) => el.textContent))).toEqual(['ONLINE', '0', 'MISSING', 'IDLE']);
    expect(await text(page, '.metric small')).toBe('1h 2m');
    expect(await page.$$eval('.readout strong', (els) => els.map((el) => el.textContent)))
      .toEqual(['3.1.4', 'v3.1.4', 'AVAILABLE', 'LOCKED', 'MISSING']);
    expect(await text(page, '.alert')).toMatch(/^Browser preview\. /);
    expect(await text(page, '.path-line:nth-child(2) code')).toBe('Open in Tarnwick');
    await page.click('[data-action="start_daemon"]');
    await page.click('.nav button[data-view="Logs"]');
    expect(await text(page, '.log-mode li')).toMatch(/Native daemon controls require the desktop runtime\.$/);
  });

  it('treats a health answer whose body breaks off as no daemon, without an error', async () => {
    health.settings.allowCrossOrigin = true;
    health.settings.cutBody = true;
    try {
      const { page, booted } = await open();
      await booted();
      expect(await text(page, '.status-pill')).toBe('DAEMON MISSING');
      expect(await text(page, '.alert')).toMatch(/^Browser preview\. /);
      await page.click('.nav button[data-view="Logs"]');
      expect(await page.$$eval('.log-mode li', (els) => els.map((el) => el.textContent.split('  ')[1])))
        .toEqual(['Veltrane command shell initialized.']);
    } finally {
      health.settings.cutBody = false;
    }
  });

  it('treats a health answer the page may not read as no daemon', async () => {
    health.settings.allowCrossOrigin = false;
    const { page, booted } = await open();
    await booted();
    expect(await text(page, '.status-pill')).toBe('DAEMON MISSING');
    expect(await page.$$eval('.metric strong', (els) => els.map((el) => el.textContent))).toEqual(['MISSING', '0', 'MISSING', 'IDLE']);
    expect(await text(page, '.readout strong')).toBe('3.0.0');
  });
});
