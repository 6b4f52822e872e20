// The program of a page: the tree of component instances, one message queue
// and the render loop.
//
// Messages are queued and handled one at a time; a message sent while another
// is being handled (from an event handler, an effect, a subscription starting)
// waits its turn, so dispatch is safe from anywhere. After the queue drains the
// whole tree is rendered in one patch, then subscriptions are reconciled, new
// commands start and the document head is applied.
//
// A container that already shows the root's first view (a document rendered
// with `initialView` at build time) is taken over node for node: the first
// patch keeps those elements and only binds the view's behaviour to them.

import {
  attributesModule,
  classModule,
  datasetModule,
  eventListenersModule,
  h,
  init,
  propsModule,
  styleModule,
  type VNode,
} from 'snabbdom';
import { adopt } from './adopt';
import type { AnyComponent, Command, Component, Head, Step, ViewContext } from './component';
import { CommandRuns } from './commands';
import { effectsModule } from './effects';
import { applyHead } from './head';
import type { Services } from './services';
import { SubscriptionSet } from './subscriptions';

/** Far more renders than any chain of messages needs; past it the page is looping. */
const MAX_RENDERS_PER_DRAIN = 1000;

export interface Program {
  /** Unmounts every component, stops subscriptions and commands, then the services. */
  stop(): void;
}

interface Instance {
  readonly path: string;
  readonly component: AnyComponent;
  readonly parent: Instance | undefined;
  readonly runs: CommandRuns;
  readonly subscriptions: SubscriptionSet<unknown>;
  model: unknown;
  props: unknown;
  onOutput: ((output: unknown) => unknown) | undefined;
  alive: boolean;
}

export function mount<Props>(
  component: Component<Props, any, any, any>,
  container: Element,
  props: Props,
  services: Services,
): Program {
  const patch = init([
    classModule,
    propsModule,
    attributesModule,
    datasetModule,
    styleModule,
    eventListenersModule,
    effectsModule(),
  ]);
  const doc = container.ownerDocument;
  const instances = new Map<string, Instance>();
  const queue: [Instance, unknown][] = [];
  const pendingCommands: [Instance, Command][] = [];
  let draining = false;
  let stopped = false;

  // Nothing until the first render, which adopts the container's content or replaces it.
  let current: VNode | Element | undefined;
  const firstPatchTarget = (view: VNode): VNode | Element => {
    const adopted = adopt(container, view);
    if (adopted !== undefined) return adopted;
    const placeholder = doc.createElement('div');
    container.replaceChildren(placeholder);
    return placeholder;
  };

  const send = (instance: Instance, msg: unknown): void => {
    if (stopped || !instance.alive) return;
    queue.push([instance, msg]);
    if (!draining) drain();
  };

  const apply = (instance: Instance, [model, commands, outputs]: Step<unknown, unknown>): void => {
    instance.model = model;
    for (const command of commands) pendingCommands.push([instance, command]);
    for (const output of outputs ?? []) {
      const msg = instance.onOutput?.(output);
      if (msg !== undefined && instance.parent !== undefined) queue.push([instance.parent, msg]);
    }
  };

  const create = (
    comp: AnyComponent,
    path: string,
    parent: Instance | undefined,
    initialProps: unknown,
  ): Instance => {
    const instance: Instance = {
      path,
      component: comp,
      parent,
      model: undefined,
      props: initialProps,
      onOutput: undefined,
      alive: true,
      runs: new CommandRuns(services, (msg) => send(instance, msg)),
      subscriptions: new SubscriptionSet(services, (msg) => send(instance, msg)),
    };
    instances.set(path, instance);
    apply(instance, comp.init(initialProps));
    return instance;
  };

  const unmount = (instance: Instance): void => {
    instance.alive = false;
    instances.delete(instance.path);
    instance.runs.stopAll();
    instance.subscriptions.stopAll();
  };

  const root = create(component, '', undefined, props);

  const render = (): void => {
    const rendered = new Set<Instance>();
    const heads: Head[] = [];

    const renderInstance = (instance: Instance): VNode => {
      rendered.add(instance);
      const children = new Set<string>();
      const ctx: ViewContext<unknown, unknown> = {
        props: instance.props,
        send: (msg) => send(instance, msg),
        child(comp, key, childProps, onOutput) {
          if (children.has(key)) throw new Error(`${instance.component.name}: two children have the key ${key}`);
          children.add(key);
          const path = `${instance.path}/${key}`;
          let child = instances.get(path);
          if (child !== undefined && child.component !== comp) {
            unmount(child);
            child = undefined;
          }
          if (child === undefined) child = create(comp, path, instance, childProps);
          child.props = childProps;
          child.onOutput = onOutput as ((output: unknown) => unknown) | undefined;
          return renderInstance(child);
        },
      };
      const vnode = instance.component.view(instance.model, ctx);
      const head = instance.component.head?.(instance.model);
      if (head !== undefined) heads.push(head);
      return vnode;
    };

    const view = renderInstance(root);
    current = patch(current ?? firstPatchTarget(view), view);
    for (const instance of [...instances.values()]) {
      if (!rendered.has(instance)) unmount(instance);
    }
    for (const instance of instances.values()) {
      instance.subscriptions.reconcile(instance.component.subscriptions?.(instance.model, instance.props) ?? []);
    }
    for (const [instance, command] of pendingCommands.splice(0)) {
      if (instance.alive) instance.runs.start(command.name, command.args);
    }
    applyHead(doc, heads);
  };

  const drain = (): void => {
    draining = true;
    let renders = 0;
    try {
      do {
        if (++renders > MAX_RENDERS_PER_DRAIN) throw new Error('Messages keep arriving from every render: a render loop');
        while (queue.length > 0 && !stopped) {
          const [instance, msg] = queue.shift()!;
          if (!instance.alive) continue;
          apply(instance, instance.component.update(instance.model, msg, instance.props));
        }
        if (!stopped) render();
      } while (queue.length > 0 && !stopped);
    } finally {
      draining = false;
    }
  };

  drain();

  return {
    stop() {
      if (stopped) return;
      stopped = true;
      queue.length = 0;
      pendingCommands.length = 0;
      for (const instance of [...instances.values()]) unmount(instance);
      if (current !== undefined) current = patch(current, h('div'));
      services.stop();
    },
  };
}

/**
 * The first view of `component` with `props`, as `mount` renders it before
 * any message: every component at its initial model, no command started.
 */
export function initialView<Props>(component: Component<Props, any, any, any>, props: Props): VNode {
  const render = (comp: AnyComponent, componentProps: unknown): VNode => {
    const [model] = comp.init(componentProps);
    return comp.view(model, {
      props: componentProps,
      send: () => {},
      child: (child, _key, childProps) => render(child, childProps),
    });
  };
  return render(component, props);
}
