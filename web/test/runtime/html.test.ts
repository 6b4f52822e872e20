import { h } from 'snabbdom';
import { describe, expect, it } from 'vitest';
import { toHtml } from '../../src/runtime/html';

describe('view to HTML', () => {
  it.each([
    ['selector id and classes, then the class object', h('p#intro.a.b', { class: { c: true, d: false } }, 'x'), '<p id="intro" class="a b c">x</p>'],
    ['text and attribute escaping', h('a', { attrs: { title: '"<&>' } }, '<b> & </b>'), '<a title="&quot;&lt;&amp;&gt;">&lt;b&gt; &amp; &lt;/b&gt;</a>'],
    ['true as the empty value, false left out', h('div', { attrs: { hidden: true, inert: false, tabindex: 0 } }), '<div hidden="" tabindex="0"></div>'],
    ['dataset names in attribute form', h('span', { dataset: { toolbarItem: 'theme' } }), '<span data-toolbar-item="theme"></span>'],
    ['void elements without an end tag', h('p', [h('br'), 'a', h('input', { attrs: { type: 'text' } })]), '<p><br>a<input type="text"></p>'],
    ['behaviour leaves no markup', h('button', { on: { click: () => {} }, key: 'k' }, 'Go'), '<button>Go</button>'],
    ['SVG children', h('svg.icon', { attrs: { viewBox: '0 0 24 24' } }, [h('path', { attrs: { d: 'M0 0' } })]), '<svg class="icon" viewBox="0 0 24 24"><path d="M0 0"></path></svg>'],
  ])('%s', (_case, view, html) => {
    expect(toHtml(view)).toBe(html);
  });

  it('refuses data that only a script can apply', () => {
    expect(() => toHtml(h('div', [h('button', { props: { disabled: true } })]))).toThrow('button: "props" has no markup');
    expect(() => toHtml(h('div', { style: { color: 'red' } }))).toThrow('"style"');
  });
});
