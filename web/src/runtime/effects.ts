// Effects bound to elements. An effect is a controller created on an element
// with options when the element is mounted, updated with new options on every
// later render, and destroyed when the element is removed. The DOM-level
// primitives (toolbar, tooltip, toggle, progress) attach this way.

import type { Module, VNode } from 'snabbdom';

export interface Controller<Options> {
  update?(options: Options): void;
  destroy?(): void;
}

/** The event handlers the view declares for an element (its `on` data). */
export type DeclaredHandlers = Readonly<Record<string, unknown>> | undefined;

/**
 * Creates the controller on its element; the element is the one the effect is
 * bound to, and `handlers` are the ones the view declares for it.
 */
export type ControllerFactory<Options, E extends Element = Element> = (
  element: E,
  options: Options,
  handlers: DeclaredHandlers,
) => Controller<Options> | void;

export interface Effect<Options> {
  readonly factory: ControllerFactory<Options, any>;
  readonly options: Options;
}

/**
 * Binds `factory` with `options` to the element whose data lists it under
 * `effects`. The factory is the effect's identity: define it once, outside
 * the view, or every render starts it afresh.
 */
export function effect<Options, E extends Element>(
  factory: ControllerFactory<Options, E>,
  options: Options,
): Effect<Options> {
  return { factory, options };
}

interface Attached {
  readonly factory: ControllerFactory<any>;
  options: unknown;
  controller: Controller<any> | void;
}

function effectsOf(vnode: VNode): readonly Effect<any>[] {
  return (vnode.data?.effects as readonly Effect<any>[] | undefined) ?? [];
}

function handlersOf(vnode: VNode): DeclaredHandlers {
  return vnode.data?.on as DeclaredHandlers;
}

/** The snabbdom module that runs the `effects` of each element's data. */
export function effectsModule(): Module {
  const attached = new WeakMap<Element, Attached[]>();
  let pending: VNode[] = [];

  const attach = (vnode: VNode, effects: readonly Effect<any>[]): Attached[] =>
    effects.map(({ factory, options }) => ({
      factory,
      options,
      controller: factory(vnode.elm as Element, options, handlersOf(vnode)),
    }));

  const detach = (list: readonly Attached[]): void => {
    for (const item of list) item.controller?.destroy?.();
  };

  return {
    create(_empty, vnode) {
      if (effectsOf(vnode).length > 0) pending.push(vnode);
    },
    update(_old, vnode) {
      const element = vnode.elm as Element;
      const before = attached.get(element);
      const effects = effectsOf(vnode);
      if (before === undefined) {
        // The element had no effects until now.
        if (effects.length > 0) pending.push(vnode);
        return;
      }
      const after: Attached[] = [];
      effects.forEach(({ factory, options }, index) => {
        const current = before[index];
        if (current !== undefined && current.factory === factory) {
          if (current.options !== options) {
            current.options = options;
            current.controller?.update?.(options);
          }
          after.push(current);
        } else {
          if (current !== undefined) detach([current]);
          after.push(...attach(vnode, [{ factory, options }]));
        }
      });
      detach(before.slice(effects.length));
      attached.set(element, after);
    },
    destroy(vnode) {
      const element = vnode.elm as Element | undefined;
      if (element === undefined) return;
      const list = attached.get(element);
      if (list !== undefined) {
        attached.delete(element);
        detach(list);
      }
      pending = pending.filter((p) => p !== vnode);
    },
    post() {
      const mounted = pending;
      pending = [];
      for (const vnode of mounted) {
        const element = vnode.elm as Element;
        if (attached.has(element)) continue;
        attached.set(element, attach(vnode, effectsOf(vnode)));
      }
    },
  };
}
