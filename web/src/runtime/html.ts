// A view as HTML text, for documents that show a page's first view before its
// script runs. The markup gives the elements, classes and attributes that the
// view's patch would create; behaviour (event handlers, effects) comes with
// the program that takes the elements over (see adopt.ts). Data that only a
// script can apply (properties, inline styles) has no markup: rendering a view
// that carries it throws, so a document never differs silently from its view.

import type { VNode, VNodeData } from 'snabbdom';

const VOID_ELEMENTS = new Set([
  'area', 'base', 'br', 'col', 'embed', 'hr', 'img', 'input', 'link', 'meta', 'source', 'track', 'wbr',
]);

/** What the markup can carry; everything else in an element's data is behaviour or throws. */
const BEHAVIOUR = new Set(['on', 'effects', 'hook', 'key', 'ns']);
const MARKUP = new Set(['attrs', 'class', 'dataset']);

const escapeText = (text: string): string => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const escapeAttribute = (text: string): string => escapeText(text).replace(/"/g, '&quot;');

/** Splits a selector such as "footer#id.a.b" into tag, id and classes. */
export function parseSelector(sel: string): { tag: string; id: string | undefined; classes: string[] } {
  const [head, ...classes] = sel.split('.');
  const [tag, id] = head.split('#');
  return { tag, id, classes };
}

function attributesOf(sel: string, data: VNodeData): [string, string][] {
  for (const key of Object.keys(data)) {
    if (!BEHAVIOUR.has(key) && !MARKUP.has(key)) {
      throw new Error(`${sel}: "${key}" has no markup; the first view cannot carry it`);
    }
  }
  const { id, classes } = parseSelector(sel);
  for (const [name, on] of Object.entries(data.class ?? {})) if (on) classes.push(name);
  const attributes: [string, string][] = [];
  if (id !== undefined) attributes.push(['id', id]);
  if (classes.length > 0) attributes.push(['class', classes.join(' ')]);
  for (const [name, value] of Object.entries(data.attrs ?? {})) {
    // The attributes module's rules: true is the empty value, false leaves the attribute out.
    if (value === false) continue;
    attributes.push([name, value === true ? '' : String(value)]);
  }
  for (const [name, value] of Object.entries(data.dataset ?? {})) {
    attributes.push([`data-${name.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`)}`, value]);
  }
  return attributes;
}

/** The HTML of `vnode` and its children; text nodes are escaped, no whitespace is added. */
export function toHtml(vnode: VNode): string {
  if (vnode.sel === undefined) return escapeText(vnode.text ?? '');
  if (vnode.sel === '!') return `<!--${vnode.text ?? ''}-->`;
  const { tag } = parseSelector(vnode.sel);
  const attributes = attributesOf(vnode.sel, vnode.data ?? {})
    .map(([name, value]) => ` ${name}="${escapeAttribute(value)}"`)
    .join('');
  if (VOID_ELEMENTS.has(tag)) return `<${tag}${attributes}>`;
  const content =
    vnode.text !== undefined
      ? escapeText(vnode.text)
      : (vnode.children ?? []).map((child) => (typeof child === 'string' ? escapeText(child) : toHtml(child))).join('');
  return `<${tag}${attributes}>${content}</${tag}>`;
}
