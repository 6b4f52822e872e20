// Taking over elements that a document already shows (its first view,
// rendered to HTML at build time) instead of creating them anew.
//
// `adopt` pairs the first rendered view with the container's content, node
// for node, and gives back a stand-in for the old view: the same selectors,
// keys and texts bound to the existing nodes, with no data. Patching the
// stand-in with the view keeps every node and applies the view's data as an
// update (attributes, classes, handlers, effects), which leaves the markup as
// it is: nothing on screen changes. Content that does not match the view is
// not adopted at all.

import { vnode, type VNode } from 'snabbdom';
import { parseSelector } from './html';

const ELEMENT_NODE = 1;
const TEXT_NODE = 3;

function classesMatch(element: Element, vn: VNode): boolean {
  const { id, classes } = parseSelector(vn.sel!);
  for (const [name, on] of Object.entries(vn.data?.class ?? {})) if (on) classes.push(name);
  const present = Array.from(element.classList);
  return (id === undefined || element.id === id) && present.length === classes.length && classes.every((c) => element.classList.contains(c));
}

function standIn(vn: VNode, node: Node): VNode | undefined {
  if (vn.sel === undefined) {
    return node.nodeType === TEXT_NODE && (node as Text).data === vn.text ? vnode(undefined, undefined, undefined, vn.text, node as Text) : undefined;
  }
  if (node.nodeType !== ELEMENT_NODE) return undefined;
  const element = node as Element;
  if (element.localName !== parseSelector(vn.sel).tag || !classesMatch(element, vn)) return undefined;

  const data = { ...(vn.key !== undefined ? { key: vn.key } : {}), ...(vn.data?.is !== undefined ? { is: vn.data.is } : {}) };
  const nodes = Array.from(element.childNodes);
  if (vn.text !== undefined) {
    const shown = nodes.length === 0 ? '' : nodes.length === 1 && nodes[0].nodeType === TEXT_NODE ? (nodes[0] as Text).data : undefined;
    return shown === vn.text ? vnode(vn.sel, data, undefined, vn.text, element) : undefined;
  }
  const children = vn.children ?? [];
  if (nodes.length !== children.length) return undefined;
  const adopted: VNode[] = [];
  for (const [index, child] of children.entries()) {
    const stand = standIn(typeof child === 'string' ? vnode(undefined, undefined, undefined, child, undefined) : child, nodes[index]);
    if (stand === undefined) return undefined;
    adopted.push(stand);
  }
  return vnode(vn.sel, data, adopted, undefined, element);
}

/**
 * The stand-in for `view` when `container` holds exactly the markup of `view`
 * and nothing else; otherwise nothing, and the container is left as it is.
 */
export function adopt(container: Element, view: VNode): VNode | undefined {
  return container.childNodes.length === 1 ? standIn(view, container.firstChild!) : undefined;
}
