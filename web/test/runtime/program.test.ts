import { h } from 'snabbdom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { command, only, type Component } from '../../src/runtime/component';
import { defineCommand } from '../../src/runtime/commands';
import { effect } from '../../src/runtime/effects';
import { mount, type Program } from '../../src/runtime/program';
import { Services } from '../../src/runtime/services';
import type { Subscription } from '../../src/runtime/subscriptions';
import { settle } from '../fakes/settle';

let app: HTMLElement;
let program: Program | undefined;

beforeEach(() => {
  document.body.innerHTML = '<div id="app"></div>';
  app = document.getElementById('app')!;
});

afterEach(() => {
  program?.stop();
  program = undefined;
});

type CounterMsg = { type: 'Add'; by: number } | { type: 'AddTwiceFromHandler' };

describe('message queue', () => {
  it('handles a message sent while another is being handled after it, in order', () => {
    const seen: number[] = [];
    let sendFromView: ((msg: CounterMsg) => void) | undefined;
    const Counter: Component<Record<string, never>, number, CounterMsg> = {
      name: 'Counter',
      init: () => only(0),
      update(model, msg) {
        if (msg.type === 'AddTwiceFromHandler') {
          // Re-entrant: queued, not handled inside this update.
          sendFromView?.({ type: 'Add', by: 1 });
          sendFromView?.({ type: 'Add', by: 10 });
          seen.push(model);
          return only(model);
        }
        seen.push(model);
        return only(model + msg.by);
      },
      view(model, { send }) {
        sendFromView = send;
        return h('button', { on: { click: () => send({ type: 'AddTwiceFromHandler' }) } }, String(model));
      },
    };
    program = mount(Counter, app, {}, new Services());
    app.querySelector('button')!.click();
    expect(seen).toEqual([0, 0, 1]);
    expect(app.textContent).toBe('11');
  });
});

describe('child components', () => {
  type ChildMsg = { type: 'Bump' };
  const inits: string[] = [];
  const Child: Component<{ label: string }, number, ChildMsg, 'Bumped'> = {
    name: 'Child',
    init: ({ label }) => {
      inits.push(label);
      return only(0);
    },
    update: (model) => [model + 1, [], ['Bumped']],
    view: (model, { props, send }) =>
      h('button', { on: { click: () => send({ type: 'Bump' }) } }, `${props.label}:${model}`),
  };
  type ParentModel = { keys: string[]; heard: number };
  type ParentMsg = { type: 'Heard' } | { type: 'SetKeys'; keys: string[] };
  let setKeys: (keys: string[]) => void;
  const Parent: Component<Record<string, never>, ParentModel, ParentMsg> = {
    name: 'Parent',
    init: () => only({ keys: ['a', 'b'], heard: 0 }),
    update: (model, msg) =>
      only(msg.type === 'Heard' ? { ...model, heard: model.heard + 1 } : { ...model, keys: msg.keys }),
    view(model, { child, send }) {
      setKeys = (keys) => send({ type: 'SetKeys', keys });
      return h('div', [
        h('span.heard', String(model.heard)),
        ...model.keys.map((key) => child(Child, key, { label: key.toUpperCase() }, () => ({ type: 'Heard' }))),
      ]);
    },
  };

  it('keeps each instance by key, forwards outputs to the parent and starts afresh after removal', () => {
    inits.length = 0;
    program = mount(Parent, app, {}, new Services());
    const buttons = (): HTMLButtonElement[] => Array.from(app.querySelectorAll('button'));
    buttons()[1].click();
    buttons()[1].click();
    expect(buttons().map((b) => b.textContent)).toEqual(['A:0', 'B:2']);
    expect(app.querySelector('.heard')!.textContent).toBe('2');

    setKeys(['b']);
    expect(buttons().map((b) => b.textContent)).toEqual(['B:2']);
    setKeys(['a', 'b']);
    expect(buttons().map((b) => b.textContent)).toEqual(['A:0', 'B:2']);
    expect(inits).toEqual(['A', 'B', 'A']);
  });

  it('refuses two children with one key', () => {
    const Twice: Component<Record<string, never>, null, never> = {
      name: 'Twice',
      init: () => only(null),
      update: (model) => only(model),
      view: (_model, { child }) => h('div', [child(Child, 'x', { label: 'x' }), child(Child, 'x', { label: 'x' })]),
    };
    expect(() => mount(Twice, app, {}, new Services())).toThrow('Twice: two children have the key x');
  });
});

describe('subscriptions', () => {
  type Msg = { type: 'Set'; wanted: string[] } | { type: 'Tick'; from: string };
  it('start and stop as the model asks, and restart when their arguments change', () => {
    const log: string[] = [];
    const source = (key: string, args?: unknown): Subscription<Msg> => ({
      key,
      args,
      start(send) {
        log.push(`start ${key} ${JSON.stringify(args ?? null)}`);
        send({ type: 'Tick', from: key });
        return () => log.push(`stop ${key}`);
      },
    });
    let send!: (msg: Msg) => void;
    const ticks: string[] = [];
    const Subs: Component<Record<string, never>, string[], Msg> = {
      name: 'Subs',
      init: () => only(['a']),
      update(model, msg) {
        if (msg.type === 'Tick') {
          ticks.push(msg.from);
          return only(model);
        }
        return only(msg.wanted);
      },
      subscriptions: (model) => model.map((entry) => {
        const [key, arg] = entry.split('=');
        return source(key, arg);
      }),
      view(_model, ctx) {
        send = ctx.send;
        return h('div');
      },
    };
    program = mount(Subs, app, {}, new Services());
    send({ type: 'Set', wanted: ['a', 'b=1'] });
    send({ type: 'Set', wanted: ['b=1'] });
    send({ type: 'Set', wanted: ['b=2'] });
    program.stop();
    program = undefined;
    expect(log).toEqual([
      'start a null',
      'start b "1"',
      'stop a',
      'stop b',
      'start b "2"',
      'stop b',
    ]);
    expect(ticks).toEqual(['a', 'b', 'b']);
  });
});

describe('effects bound to elements', () => {
  type Msg = { type: 'Set'; value: number | null };
  it('start on mount, follow their options and stop on removal', () => {
    const log: string[] = [];
    const probe = (element: Element, value: number) => {
      log.push(`start ${value} connected=${element.isConnected}`);
      return {
        update: (next: number) => log.push(`update ${next}`),
        destroy: () => log.push('destroy'),
      };
    };
    let send!: (msg: Msg) => void;
    const Host: Component<Record<string, never>, number | null, Msg> = {
      name: 'Host',
      init: () => only(1),
      update: (_model, msg) => only(msg.value),
      view(model, ctx) {
        send = ctx.send;
        return h('div', model === null ? [] : [h('p', { effects: [effect(probe, model)] })]);
      },
    };
    program = mount(Host, app, {}, new Services());
    send({ type: 'Set', value: 2 });
    send({ type: 'Set', value: 2 });
    send({ type: 'Set', value: null });
    send({ type: 'Set', value: 3 });
    expect(log).toEqual(['start 1 connected=true', 'update 2', 'destroy', 'start 3 connected=true']);
  });

  it('may send messages when they start', () => {
    type Msg = { type: 'Started' };
    const announce = (_element: Element, started: () => void): void => started();
    const Host: Component<Record<string, never>, string, Msg> = {
      name: 'Host',
      init: () => only('waiting'),
      update: () => only('started'),
      view: (model, { send }) =>
        h('p', { effects: [effect(announce, () => send({ type: 'Started' }))] }, model),
    };
    program = mount(Host, app, {}, new Services());
    expect(app.textContent).toBe('started');
  });
});

describe('head', () => {
  it('sets the document title from the rendered components', () => {
    const Titled: Component<Record<string, never>, string, never> = {
      name: 'Titled',
      init: () => only('Korvel Workspace'),
      update: (model) => only(model),
      head: (title) => ({ title }),
      view: () => h('div'),
    };
    document.title = 'before';
    program = mount(Titled, app, {}, new Services());
    expect(document.title).toBe('Korvel Workspace');
  });
});

describe('stopping the program', () => {
  it('removes the view, stops subscriptions and effects, drops running commands and stops the services', async () => {
    const log: string[] = [];
    let finish!: () => void;
    const services = new Services()
      .handle(
        'slow',
        defineCommand<void, string>({
          mode: 'concurrent',
          run: () => new Promise<string>((resolve) => (finish = () => resolve('done'))),
        }),
      )
      .onStop(() => log.push('services'));
    const update = vi.fn((model: string) => only(model));
    const noteDestroy = () => ({ destroy: () => log.push('effect') });
    const Busy: Component<Record<string, never>, string, string> = {
      name: 'Busy',
      init: () => ['idle', [command('slow')]],
      update,
      subscriptions: () => [{ key: 'sub', start: () => () => log.push('subscription') }],
      view: () => h('p', { effects: [effect(noteDestroy, null)] }, 'busy'),
    };
    program = mount(Busy, app, {}, services);
    await settle();
    program.stop();
    program = undefined;
    finish();
    await settle();
    expect(log).toEqual(['subscription', 'effect', 'services']);
    expect(update).not.toHaveBeenCalled();
    expect(app.textContent).toBe('');
  });
});
