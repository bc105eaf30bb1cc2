// Scroll, focus, preview health and the AI form after a save: how the page
// behaves across the renders that an action or a view change brings.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { runNativeAction, submitAiConfig } from '../../src/actions.js';
import { handleClick } from '../../src/events.js';
import { forgetFocus } from '../../src/preserve.js';
import { refreshStatus } from '../../src/refresh.js';
import { render } from '../../src/render.js';
import { state } from '../../src/state.js';
import { actionResult, appStatus, project, script } from '../fixtures/records.js';
import { deferred, installFakeBridge, removeBridge } from './fake-bridge.js';
import { freshPage, settle } from './harness.js';

let root;

beforeEach(() => {
  root = freshPage();
  forgetFocus();
  state.booting = false;
});

afterEach(() => {
  removeBridge();
  vi.unstubAllGlobals();
});

const $ = (selector) => root.querySelector(selector);

describe('scroll offsets stay with their view', () => {
  it('a view opened from a scrolled one starts at the top', async () => {
    installFakeBridge({ daemon_rpc: () => ({ type: 'response', payload: {} }) });
    state.projects = Array.from({ length: 60 }, (_, i) => project(`p${i}`));
    state.activeView = 'Projects';
    render();
    $('.main').scrollTop = 1000;
    await handleClick(root, $('.project-row[data-place-id="p3"]'));
    expect(state.activeView).toBe('Code');
    expect($('.main').scrollTop).toBe(0);
  });

  it('the same view rendered again keeps the offsets of its scrolling areas', () => {
    state.scripts = [script('A', 'x\n'.repeat(200))];
    state.activeView = 'Code';
    render();
    $('.code-window').scrollTop = 300;
    state.scripts = [script('A', 'y\n'.repeat(200))];
    render();
    expect($('.code-window code').textContent.slice(0, 3)).toBe('01y');
    expect($('.code-window').scrollTop).toBe(300);
    state.activeView = 'Logs';
    render();
    state.activeView = 'Code';
    render();
    expect($('.code-window').scrollTop).toBe(0);
  });
});

describe('focus after an action', () => {
  it.each([
    ['an action button', '[data-action="start_daemon"]', 'Status', () => runNativeAction('start_daemon'), 'start_daemon'],
    ['SAVE AI CONFIG', 'form[data-form="ai"] button[type=submit]', 'Studio Setup',
      () => submitAiConfig($('form[data-form="ai"]')), 'save_ai_config'],
  ])('%s has the focus again when its action ends', async (_name, selector, view, act, command) => {
    const answer = deferred();
    installFakeBridge({ [command]: () => answer.promise, list_projects: () => [] });
    state.activeView = view;
    render();
    $(selector).focus();
    const running = act();
    await settle();
    expect($(selector).disabled).toBe(true);
    expect(document.activeElement).toBe(document.body);
    answer.resolve(actionResult('done.'));
    await running;
    expect(document.activeElement).toBe($(selector));
  });

  it('leaves the focus where the operator put it while the action ran', async () => {
    const answer = deferred();
    installFakeBridge({ start_daemon: () => answer.promise, list_projects: () => [] });
    render();
    $('[data-action="start_daemon"]').focus();
    const running = runNativeAction('start_daemon');
    await settle();
    $('[data-view="Logs"]').focus();
    answer.resolve(actionResult('done.'));
    await running;
    expect(document.activeElement.getAttribute('data-view')).toBe('Logs');
  });
});

describe('the AI form after a save', () => {
  const fields = () => ['provider', 'model', 'aiMaxTokens', 'apiKey'].map((name) => $('form[data-form="ai"]').elements.namedItem(name).value);

  function typeInto() {
    const form = $('form[data-form="ai"]');
    form.elements.namedItem('provider').value = 'anthropic';
    form.elements.namedItem('model').value = 'claude';
    form.elements.namedItem('aiMaxTokens').value = '4096';
    form.elements.namedItem('apiKey').value = 'sk-secret';
    return form;
  }

  it.each([
    ['a successful save starts the form afresh', () => actionResult('AI provider settings saved.'),
      ['openai', 'gpt-4.1', '8000', '']],
    ['a save that reports failure keeps what was typed', () => actionResult('Keychain locked.', appStatus(), false),
      ['anthropic', 'claude', '4096', 'sk-secret']],
    ['a refused call keeps what was typed', () => { throw 'save_ai_config: bad argument'; },
      ['anthropic', 'claude', '4096', 'sk-secret']],
  ])('%s', async (_name, answer, after) => {
    installFakeBridge({ save_ai_config: answer });
    state.activeView = 'Studio Setup';
    render();
    await submitAiConfig(typeInto());
    expect(fields()).toEqual(after);
    state.githubStatus = { githubLogin: 'next-render' };
    render();
    expect(fields()).toEqual(after);
  });
});

describe('the AI form typed into while a save runs', () => {
  const field = (name) => $('form[data-form="ai"]').elements.namedItem(name);

  it('keeps what was typed since, and starts afresh only what was sent', async () => {
    const answer = deferred();
    installFakeBridge({ save_ai_config: () => answer.promise });
    state.activeView = 'Studio Setup';
    render();
    field('model').value = 'claude';
    field('apiKey').value = 'sk-first';
    const running = submitAiConfig($('form[data-form="ai"]'));
    await settle();
    expect(state.busyAction).toBe('save_ai_config');
    field('apiKey').value = 'sk-second';
    answer.resolve(actionResult('AI provider settings saved.'));
    await running;
    expect(['provider', 'model', 'aiMaxTokens', 'apiKey'].map((name) => field(name).value))
      .toEqual(['openai', 'gpt-4.1', '8000', 'sk-second']);
  });
});

describe('browser preview health probe', () => {
  it('an answer whose body breaks off counts as no health record, with no error', async () => {
    vi.stubGlobal('fetch', async () => ({ ok: true, text: () => Promise.reject(new TypeError('network error')) }));
    await refreshStatus(false);
    expect(state.appStatus).toMatchObject({ daemonReachable: false, health: null });
    expect(state.appStatus.lastError).toMatch(/^Browser preview\. /);
    expect(state.operatorLog.map((line) => line.split('  ')[1])).toEqual(['Daemon offline or not installed.']);
  });
});
