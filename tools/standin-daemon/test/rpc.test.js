// RPC: refused envelopes, the plugin's feed into the store, and changes
// handed to Studio through the script list and watch events.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, it } from 'node:test';
import { daemonPerBlock, rawExchange, rpc, script, startServer, tempHome, tokenOf } from './helpers.js';

const PLACE = '4815162342';

describe('bad envelopes', () => {
  const stand = daemonPerBlock(before, after);

  const CASES = [
    ['a body that is not JSON', '{"version":"1",', /not JSON/],
    ['an array', '[1,2]', /JSON object/],
    ['null', 'null', /JSON object/],
    ['version as a number', '{"version":1,"type":"script:list","placeId":"1","payload":{}}', /version/],
    ['no type', '{"version":"1","placeId":"1","payload":{}}', /message type/],
    ['an empty type', '{"version":"1","type":"","placeId":"1","payload":{}}', /message type/],
    ['no placeId', '{"version":"1","type":"script:list","payload":{}}', /placeId/],
    ['a payload that is a list', '{"version":"1","type":"script:list","placeId":"1","payload":[]}', /payload/],
    ['an unknown type', '{"version":"1","type":"script:explode","placeId":"1","payload":{}}', /Unknown message type/],
    ['a place id that climbs out of the cache', '{"version":"1","type":"script:write","placeId":"../../x","payload":{"path":"ServerScriptService.A","source":""}}', /place id/],
    ['a script event without a path', '{"version":"1","type":"script:write","placeId":"7","payload":{"source":"x"}}', /no path/],
    ['a rename without a target', '{"version":"1","type":"script:rename","placeId":"7","payload":{"fromPath":"A.B"}}', /toPath/],
    ['a device poll with an unknown code', '{"version":"1","type":"git:githubDevicePoll","placeId":"__global__","payload":{"deviceCode":"nope"}}', /device code/],
  ];
  for (const [name, body, message] of CASES) {
    it(`answers ${name} with an error envelope`, async () => {
      const reply = await rawExchange(stand.daemon.port, 'POST', '/rpc', { body, token: await tokenOf(stand.daemon.port) });
      assert.equal(reply.body.type, 'error');
      assert.equal(reply.body.version, '1');
      assert.match(reply.body.payload.message, message);
    });
  }

  it('is still serving after all of them', async () => {
    const reply = await rpc(stand.daemon.port, 'git:githubStatus', '__global__', {});
    assert.deepEqual(reply.payload, { githubLogin: '', hasToken: false });
  });
});

describe('the plugin feed and the script list', () => {
  let home;
  let daemon;
  const list = async (extra = {}) =>
    (await rpc(daemon.port, 'script:list', PLACE, { includeSource: true, includeDeleted: false, ...extra }, 'desktop-1-1')).payload.scripts;
  const byPath = (scripts) => Object.fromEntries(scripts.map((record) => [record.path, record]));

  beforeEach(async () => {
    if (daemon) await daemon.close();
    home?.remove();
    home = tempHome();
    daemon = await startServer(home.dataDir);
    const reply = await rpc(daemon.port, 'script:syncSnapshot', PLACE, {
      origin: 'studio-plugin',
      scripts: [script('ServerScriptService.Main', 'print("hi")', 'U1'), script('ReplicatedStorage.Util', 'return {}', 'U2')],
    }, 'snap-1');
    assert.equal(reply.type, 'script:syncSnapshot');
    assert.equal(reply.requestId, 'snap-1', 'the answer carries the request id, so the plugin calls its callback');
  });
  after(async () => {
    await daemon.close();
    home.remove();
  });

  it('lists the snapshot with sizes, and sources only when asked', async () => {
    const scripts = byPath(await list());
    assert.equal(scripts['ServerScriptService.Main'].source, 'print("hi")');
    assert.equal(scripts['ServerScriptService.Main'].size, 11);
    assert.equal(scripts['ReplicatedStorage.Util'].uniqueId, 'U2');
    const bare = await list({ includeSource: false });
    assert.ok(bare.every((record) => !('source' in record)));
  });

  it('follows writes, creations, renames and deletions', async () => {
    await rpc(daemon.port, 'script:write', PLACE, { path: 'ServerScriptService.Main', className: 'Script', source: 'print("héllo")', uniqueId: 'U1', origin: 'studio-plugin' });
    await rpc(daemon.port, 'script:create', PLACE, { path: 'StarterGui.Hud', className: 'LocalScript', source: '--', uniqueId: 'U3', origin: 'studio-plugin' });
    await rpc(daemon.port, 'script:rename', PLACE, { fromPath: 'ReplicatedStorage.Util', toPath: 'ReplicatedStorage.Tools', className: 'ModuleScript', uniqueId: 'U2', origin: 'studio-plugin' });
    await rpc(daemon.port, 'script:delete', PLACE, { path: 'StarterGui.Hud', uniqueId: 'U3', origin: 'studio-plugin' });
    const live = byPath(await list());
    assert.deepEqual(Object.keys(live).sort(), ['ReplicatedStorage.Tools', 'ServerScriptService.Main']);
    assert.equal(live['ServerScriptService.Main'].size, Buffer.byteLength('print("héllo")'), 'size counts UTF-8 bytes');
    const all = byPath(await list({ includeDeleted: true }));
    assert.equal(all['StarterGui.Hud'].deleted, true);
  });

  it('lists a queued change as pending until Studio acknowledges it', async () => {
    const token = await tokenOf(daemon.port);
    const body = JSON.stringify({ placeId: PLACE, path: 'ServerScriptService.Main', source: 'print("from desktop")' });
    const queued = await rawExchange(daemon.port, 'POST', '/standin/queue-change', { body, token });
    assert.equal(queued.status, 200);
    let main = byPath(await list())['ServerScriptService.Main'];
    assert.equal(main.pendingStudioDeploy, true);
    assert.equal(main.source, 'print("from desktop")');
    assert.equal(main.uniqueId, 'U1', 'the change goes to the script Studio knows');

    // A snapshot taken before Studio had the change does not undo it.
    await rpc(daemon.port, 'script:syncSnapshot', PLACE, { origin: 'studio-plugin', scripts: [script('ServerScriptService.Main', 'print("hi")', 'U1')] });
    assert.equal(byPath(await list())['ServerScriptService.Main'].source, 'print("from desktop")');

    const ack = await rpc(daemon.port, 'script:ackDeploy', PLACE, { refs: [{ path: 'ServerScriptService.Main', uniqueId: 'U1' }] });
    assert.equal(ack.payload.acknowledged, 1);
    main = byPath(await list())['ServerScriptService.Main'];
    assert.equal(main.pendingStudioDeploy, false);
  });

  it('sends each queued watch event once, riding on the answer to the plugin\'s next request after carrying it out', async () => {
    const token = await tokenOf(daemon.port);
    const queue = async (fields) => {
      const body = JSON.stringify({ placeId: PLACE, watchEvent: true, ...fields });
      assert.equal((await rawExchange(daemon.port, 'POST', '/standin/queue-change', { body, token })).status, 200);
    };
    await queue({ path: 'ServerStorage.New', source: 'return 1', className: 'ModuleScript' });
    await queue({ path: 'ServerScriptService.Main', source: 'print("desk")' });
    // The console's own reads, and the plugin's requests for another place, do not take them.
    assert.equal((await rpc(daemon.port, 'script:list', PLACE, {}, 'desktop-1700000000000-42')).type, 'script:list');
    assert.equal((await rpc(daemon.port, 'script:list', '999', {}, 'other-place')).type, 'script:list');

    const event = await rpc(daemon.port, 'script:write', PLACE,
      { path: 'ReplicatedStorage.Util', source: 'return 2', uniqueId: 'U2', origin: 'studio-plugin' }, 'write-1');
    assert.equal(event.type, 'watch:event');
    assert.notEqual(event.requestId, 'write-1', 'raised under its own type, not as the request\'s answer');
    assert.equal(event.payload.kind, 'created');
    assert.notEqual(event.payload.origin, 'studio-plugin');
    assert.deepEqual(event.payload.script, { path: 'ServerStorage.New', source: 'return 1', className: 'ModuleScript' });
    assert.equal(byPath(await list())['ReplicatedStorage.Util'].source, 'return 2', 'the write it rode on was carried out');

    const second = await rpc(daemon.port, 'agent:recentActions', PLACE, { __empty: true }, 'poll-1');
    assert.deepEqual([second.type, second.payload.kind, second.payload.path], ['watch:event', 'updated', 'ServerScriptService.Main']);
    const next = await rpc(daemon.port, 'agent:recentActions', PLACE, {}, 'poll-2');
    assert.deepEqual([next.type, next.requestId], ['agent:recentActions', 'poll-2']);
  });

  it('keeps a watch event when the request it would ride on is refused', async () => {
    daemon.state.store.queueChange(PLACE, { path: 'ServerStorage.Kept', source: 'return 3' }, true);
    const refused = await rpc(daemon.port, 'script:write', PLACE, { source: 'no path' }, 'bad-write');
    assert.deepEqual([refused.type, refused.requestId], ['error', 'bad-write']);
    const event = await rpc(daemon.port, 'script:list', PLACE, {}, 'poll-3');
    assert.deepEqual([event.type, event.payload.path], ['watch:event', 'ServerStorage.Kept']);
  });
});

describe('the console\'s messages', () => {
  const stand = daemonPerBlock(before, after);

  it('answers the refresh reads with the fields the console reads', async () => {
    assert.equal((await rpc(stand.daemon.port, 'git:status', PLACE, {})).payload.clean, true);
    assert.equal((await rpc(stand.daemon.port, 'agent:status', PLACE, {})).payload.running, false);
    assert.deepEqual((await rpc(stand.daemon.port, 'script:list', '__global__', { includeSource: true })).payload, { scripts: [] });
  });

  it('runs a device login: code, one pending poll, then signed in', async () => {
    const start = (await rpc(stand.daemon.port, 'git:githubDeviceStart', '__global__', {})).payload;
    assert.match(start.userCode, /^[0-9A-F]{4}-[0-9A-F]{4}$/);
    assert.match(start.verificationUri, /^https:\/\//);
    const first = (await rpc(stand.daemon.port, 'git:githubDevicePoll', '__global__', { deviceCode: start.deviceCode })).payload;
    assert.equal(first.pending, true);
    const second = (await rpc(stand.daemon.port, 'git:githubDevicePoll', '__global__', { deviceCode: start.deviceCode })).payload;
    assert.equal(second.pending, undefined);
    assert.equal(second.hasToken, true);
    assert.equal((await rpc(stand.daemon.port, 'git:githubStatus', '__global__', {})).payload.githubLogin, second.githubLogin);
  });
});

describe('records named by id', () => {
  let stand;
  const list = async () =>
    (await rpc(stand.port, 'script:list', PLACE, { includeSource: true, includeDeleted: true }, 'desktop-2-2')).payload.scripts
      .map((record) => [record.path, record.uniqueId, record.source, record.deleted]);
  let home;

  beforeEach(async () => {
    if (stand) await stand.close();
    home?.remove();
    home = tempHome();
    stand = await startServer(home.dataDir);
    // Two modules of one name under one parent, as Rojo builds them from
    // `Util.lua` and `Util/init.lua`.
    await rpc(stand.port, 'script:syncSnapshot', PLACE, {
      scripts: [script('ReplicatedStorage.Lib.Util', 'return "first"', 'A'), script('ReplicatedStorage.Lib.Util', 'return "second"', 'B')],
    });
  });
  after(async () => {
    await stand.close();
    home.remove();
  });

  it('keeps two scripts at one path as two records, each with its own id and source', async () => {
    assert.deepEqual(await list(), [
      ['ReplicatedStorage.Lib.Util', 'A', 'return "first"', false],
      ['ReplicatedStorage.Lib.Util', 'B', 'return "second"', false],
    ]);
  });

  it('writes, renames and deletes only the record its id names', async () => {
    await rpc(stand.port, 'script:write', PLACE, { path: 'ReplicatedStorage.Lib.Util', source: 'return "2nd"', uniqueId: 'B' });
    await rpc(stand.port, 'script:rename', PLACE, { fromPath: 'ReplicatedStorage.Lib.Util', toPath: 'ReplicatedStorage.Lib.First', uniqueId: 'A' });
    assert.deepEqual(await list(), [
      ['ReplicatedStorage.Lib.First', 'A', 'return "first"', false],
      ['ReplicatedStorage.Lib.Util', 'B', 'return "2nd"', false],
    ]);
    await rpc(stand.port, 'script:delete', PLACE, { path: 'ReplicatedStorage.Lib.Util', uniqueId: 'B' });
    assert.deepEqual((await list()).map(([where, id, , deleted]) => [where, id, deleted]),
      [['ReplicatedStorage.Lib.First', 'A', false], ['ReplicatedStorage.Lib.Util', 'B', true]]);
  });

  it('creates a third record for a new id at the same path', async () => {
    await rpc(stand.port, 'script:create', PLACE, { path: 'ReplicatedStorage.Lib.Util', source: 'return "third"', uniqueId: 'C' });
    assert.deepEqual((await list()).map(([, id, source]) => [id, source]),
      [['A', 'return "first"'], ['B', 'return "second"'], ['C', 'return "third"']]);
  });

  // Each rename names a record the stand-in does not hold: refused with 404,
  // and nothing is written at either path.
  const NOT_HELD = [
    ['an unknown id at an unknown path', { fromPath: 'ReplicatedStorage.Lib.Sub.Util', toPath: 'ReplicatedStorage.Lib.Kit.Util', uniqueId: 'Z' }],
    ['an unknown id at a held path', { fromPath: 'ReplicatedStorage.Lib.Util', toPath: 'ReplicatedStorage.Lib.Kit.Util', uniqueId: 'Z' }],
    ['no id at an unknown path', { fromPath: 'ReplicatedStorage.Lib.Sub.Util', toPath: 'ReplicatedStorage.Lib.Kit.Util' }],
    ['a deleted record', { fromPath: 'ReplicatedStorage.Lib.Util', toPath: 'ReplicatedStorage.Lib.Kit.Util', uniqueId: 'B' }, 'B'],
  ];
  for (const [name, payload, deleteFirst] of NOT_HELD) {
    it(`refuses a rename of ${name} with 404 and writes nothing`, async () => {
      if (deleteFirst) await rpc(stand.port, 'script:delete', PLACE, { path: 'ReplicatedStorage.Lib.Util', uniqueId: deleteFirst });
      const held = await list();
      const envelope = JSON.stringify({ version: '1', type: 'script:rename', requestId: 'ren-1', placeId: PLACE, payload });
      const reply = await rawExchange(stand.port, 'POST', '/rpc', { token: await tokenOf(stand.port), body: envelope });
      assert.equal(reply.status, 404);
      assert.deepEqual([reply.body.type, reply.body.requestId, reply.body.payload.code], ['error', 'ren-1', 'not_found']);
      assert.match(reply.body.payload.message, /no script at "ReplicatedStorage\.Lib\.(Sub\.)?Util"/);
      assert.deepEqual(await list(), held);
    });
  }

  it('lists without sources when includeSource is false, every other member as with sources', async () => {
    for (const includeSource of [false, undefined]) {
      const payload = includeSource === undefined ? {} : { includeSource };
      const bare = (await rpc(stand.port, 'script:list', PLACE, payload, 'desktop-3-3')).payload.scripts;
      const full = (await rpc(stand.port, 'script:list', PLACE, { includeSource: true }, 'desktop-3-3')).payload.scripts;
      assert.deepEqual(full.map((record) => typeof record.source), ['string', 'string']);
      assert.deepEqual(bare, full.map((record) => Object.fromEntries(Object.entries(record).filter(([key]) => key !== 'source'))));
    }
  });
});
