// The shape of a component: a model, messages, a pure update function that
// returns the next model together with the commands to run (as data), a view,
// the subscriptions the model asks for and an optional document head.

import type { VNode } from 'snabbdom';
import type { Subscription } from './subscriptions';

/** A request for asynchronous work, as plain data. The handler is looked up by `name`. */
export interface Command {
  readonly name: string;
  readonly args?: unknown;
}

/**
 * The result of `init` and `update`: the next model, the commands to start and,
 * for child components, the outputs to hand to the parent.
 */
export type Step<Model, Out = never> = readonly [model: Model, commands: readonly Command[], outputs?: readonly Out[]];

export interface Head {
  readonly title?: string;
}

export interface ViewContext<Props, Msg> {
  readonly props: Props;
  /** Delivers a message to this component (safe to call at any time). */
  send(msg: Msg): void;
  /**
   * Renders the child instance `key` of `component` with `props`. The instance
   * keeps its model while it is rendered under the same key; `onOutput` turns
   * the child's outputs into messages of this component.
   */
  child<P, M, Ms, O>(
    component: Component<P, M, Ms, O>,
    key: string,
    props: P,
    onOutput?: (output: O) => Msg | undefined,
  ): VNode;
}

export interface Component<Props, Model, Msg, Out = never> {
  readonly name: string;
  init(props: Props): Step<Model, Out>;
  update(model: Model, msg: Msg, props: Props): Step<Model, Out>;
  view(model: Model, ctx: ViewContext<Props, Msg>): VNode;
  subscriptions?(model: Model, props: Props): readonly Subscription<Msg>[];
  head?(model: Model): Head;
}

/** Shorthand for a step that only changes (or keeps) the model. */
export function only<Model>(model: Model): Step<Model, never> {
  return [model, []];
}

export function command(name: string, args?: unknown): Command {
  return args === undefined ? { name } : { name, args };
}

export type AnyComponent = Component<any, any, any, any>;
