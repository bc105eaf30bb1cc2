import { describe, expect, it } from 'vitest';
import { html, raw } from '../../src/html.js';

describe('html template', () => {
  it.each([
    ['text', html`<b>${'<i>&"\''}</b>`, '<b>&lt;i&gt;&amp;&quot;&#39;</b>'],
    ['an attribute value', html`<a title="${'" onclick="x'}">`, '<a title="&quot; onclick=&quot;x">'],
    ['nested markup, once', html`<p>${html`<b>${'<'}</b>`}</p>`, '<p><b>&lt;</b></p>'],
    ['a list of values and markup', html`${['<', html`<br>`, 3]}`, '&lt;<br>3'],
    ['nothing for null, undefined and false', html`[${null}${undefined}${false}]`, '[]'],
    ['0 and empty text', html`${0}|${''}`, '0|'],
    ['raw text as is', html`${raw('<hr>')}`, '<hr>'],
  ])('puts in %s', (_name, markup, text) => {
    expect(String(markup)).toBe(text);
  });

  it('escapes text that was concatenated out of markup', () => {
    expect(String(html`${`${html`<b>`}`}`)).toBe('&lt;b&gt;');
  });
});
