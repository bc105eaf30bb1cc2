import { beforeEach, describe, expect, it } from 'vitest';
import { render } from '../../src/render.js';
import { state } from '../../src/state.js';
import { freshPage } from './harness.js';

let root;

beforeEach(() => {
  root = freshPage();
  state.booting = false;
  state.activeView = 'Studio Setup';
  render();
});

const field = (name) => root.querySelector('form[data-form="ai"]').elements.namedItem(name);

describe('a re-render keeps what the operator is doing', () => {
  it('keeps typed values, the focused field and its caret', () => {
    field('provider').value = 'openrouter';
    field('model').value = 'claude-x';
    field('aiMaxTokens').value = '4096';
    field('apiKey').value = 'sk-typed-secret';
    field('apiKey').focus();
    field('apiKey').setSelectionRange(3, 6);
    const before = field('apiKey');
    state.githubStatus = { githubLogin: 'someone' };
    render();
    expect(field('apiKey')).not.toBe(before);
    expect([field('provider').value, field('model').value, field('aiMaxTokens').value, field('apiKey').value])
      .toEqual(['openrouter', 'claude-x', '4096', 'sk-typed-secret']);
    expect(document.activeElement).toBe(field('apiKey'));
    expect([field('apiKey').selectionStart, field('apiKey').selectionEnd]).toEqual([3, 6]);
  });

  it('keeps focus on a control identified by its data attribute', () => {
    const button = root.querySelector('[data-view="Logs"]');
    button.focus();
    state.appStatus = { platform: 'changed' };
    render();
    expect(document.activeElement).not.toBe(button);
    expect(document.activeElement.getAttribute('data-view')).toBe('Logs');
  });

  it('replaces only the regions whose markup changed', () => {
    const pieces = () => ['.menu-strip', '.sidebar', '.topbar', '.setup-grid', 'form input[name=apiKey]']
      .map((selector) => root.querySelector(selector));
    const [menu, sidebar, topbar, view, apiKey] = pieces();
    apiKey.value = 'typed';
    render();
    expect(pieces()).toEqual([menu, sidebar, topbar, view, apiKey]);
    state.busyAction = 'save_ai_config';
    render();
    const busy = pieces();
    expect(busy.slice(0, 3)).toEqual([menu, sidebar, topbar]);
    expect(busy[3]).not.toBe(view);
    expect(root.querySelector('button[type=submit]').disabled).toBe(true);
    expect(field('apiKey').value).toBe('typed');
    state.appStatus = { platform: 'changed' };
    render();
    const [newMenu, newSidebar, newTopbar, newView] = pieces();
    expect([newMenu, newSidebar, newTopbar].some((el, i) => el === [menu, sidebar, topbar][i])).toBe(false);
    expect(newView).toBe(busy[3]);
  });

  it('starts the form afresh once the view has been left', () => {
    field('apiKey').value = 'sk-typed-secret';
    state.activeView = 'Status';
    render();
    state.activeView = 'Studio Setup';
    render();
    expect(field('apiKey').value).toBe('');
    expect(field('model').value).toBe('gpt-4.1');
  });
});
