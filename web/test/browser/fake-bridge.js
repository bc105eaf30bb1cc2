// The window's invoke bridge as a page script, installed before the page's
// own script runs. It answers from a scenario the test can change through
// `window.__fake`, records every call, and can hold chosen commands until
// the test releases them.
export function installFakeBridge(scenario) {
  const fake = {
    scenario,
    calls: [],
    hold: new Set(scenario.hold ?? []),
    held: [],
    release() {
      for (const resume of fake.held.splice(0)) resume();
    },
    count(command) {
      return fake.calls.filter((call) => call.command === command).length;
    },
  };
  // As the daemon does, "script:list" leaves the sources out unless asked.
  const rpcPayload = (args) => {
    const payload = fake.scenario.rpc?.[args.messageType];
    if (args.messageType !== 'script:list' || args.payload?.includeSource === true || !Array.isArray(payload?.scripts)) return payload;
    return { ...payload, scripts: payload.scripts.map(({ source: _source, ...rest }) => rest) };
  };
  const answer = (command, args) => {
    if (command === 'daemon_rpc') {
      const payload = rpcPayload(args);
      if (payload === undefined) return Promise.reject(`no daemon answer for ${args.messageType}`);
      return Promise.resolve({ version: 1, type: 'response', requestId: 'r', placeId: args.placeId, payload: structuredClone(payload) });
    }
    if (!(command in fake.scenario.answers)) return Promise.reject(`Command ${command} not found`);
    return Promise.resolve(structuredClone(fake.scenario.answers[command]));
  };
  window.__fake = fake;
  window.__TARNWICK__ = {
    invoke(command, args, options) {
      fake.calls.push({ command, args, options });
      if (fake.hold.has(command)) {
        return new Promise((resume) => { fake.held.push(resume); }).then(() => answer(command, args));
      }
      return answer(command, args);
    },
  };
}
