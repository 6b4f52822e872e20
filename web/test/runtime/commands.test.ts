import { h } from 'snabbdom';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { command, only, type Component } from '../../src/runtime/component';
import { defineCommand, type CommandMode } from '../../src/runtime/commands';
import { mount, type Program } from '../../src/runtime/program';
import { Services } from '../../src/runtime/services';
import { settle } from '../fakes/settle';

type Msg = { type: 'Run'; tag: string } | { type: 'Done'; result: string };

/** A command "work" whose runs the test settles one by one, by tag. */
function scriptedWork(mode: CommandMode) {
  const runs = new Map<string, { resolve(value: string): void; reject(error: unknown): void }>();
  const handler = defineCommand<{ tag: string }, Msg>({
    mode,
    run: ({ tag }) =>
      new Promise<Msg>((resolve, reject) =>
        runs.set(tag, { resolve: (result) => resolve({ type: 'Done', result }), reject }),
      ),
    fail: (_error, { tag }) => ({ type: 'Done', result: `${tag} failed` }),
  });
  return { services: new Services().handle('work', handler), runs };
}

let send: (msg: Msg) => void;

/** Runs "work" on request and lists the results it receives. */
const Worker: Component<Record<string, never>, readonly string[], Msg> = {
  name: 'Worker',
  init: () => only([]),
  update: (results, msg) =>
    msg.type === 'Run' ? [results, [command('work', { tag: msg.tag })]] : only([...results, msg.result]),
  view(results, ctx) {
    send = ctx.send;
    return h('p', results.join(','));
  },
};

let program: Program | undefined;
let app: HTMLElement;

beforeEach(() => {
  document.body.innerHTML = '<div id="app"></div>';
  app = document.getElementById('app')!;
});
afterEach(() => program?.stop());

describe('command modes', () => {
  it('switch: a new run interrupts the running one, whose result is never delivered', async () => {
    const { services, runs } = scriptedWork('switch');
    program = mount(Worker, app, {}, services);
    send({ type: 'Run', tag: 'first' });
    send({ type: 'Run', tag: 'second' });
    await settle();
    runs.get('second')!.resolve('second');
    runs.get('first')!.resolve('first');
    await settle();
    expect(app.textContent).toBe('second');
  });

  it('concurrent: every run delivers, in the order the runs finish', async () => {
    const { services, runs } = scriptedWork('concurrent');
    program = mount(Worker, app, {}, services);
    send({ type: 'Run', tag: 'first' });
    send({ type: 'Run', tag: 'second' });
    await settle();
    runs.get('second')!.resolve('second');
    await settle();
    runs.get('first')!.resolve('first');
    await settle();
    expect(app.textContent).toBe('second,first');
  });

  it('a failed run delivers the handler’s failure message; an interrupted one delivers nothing', async () => {
    const { services, runs } = scriptedWork('switch');
    program = mount(Worker, app, {}, services);
    send({ type: 'Run', tag: 'first' });
    send({ type: 'Run', tag: 'second' });
    await settle();
    runs.get('first')!.reject(new Error('late'));
    runs.get('second')!.reject(new Error('refused'));
    await settle();
    expect(app.textContent).toBe('second failed');
  });
});

describe('a removed component', () => {
  it('never receives the result of a run it started', async () => {
    const { services, runs } = scriptedWork('concurrent');
    const update = vi.fn(Worker.update);
    const Tracked = { ...Worker, update };
    const Host: Component<Record<string, never>, boolean, 'Remove'> = {
      name: 'Host',
      init: () => only(true),
      update: () => only(false),
      view: (shown, ctx) =>
        h('div', [
          shown ? ctx.child(Tracked, 'worker', {}) : null,
          h('button', { on: { click: () => ctx.send('Remove') } }),
        ]),
    };
    program = mount(Host, app, {}, services);
    send({ type: 'Run', tag: 'only' });
    await settle();
    const workerSend = send;
    app.querySelector('button')!.click();
    update.mockClear();
    runs.get('only')!.resolve('late');
    workerSend({ type: 'Done', result: 'also late' });
    await settle();
    expect(update).not.toHaveBeenCalled();
  });
});

describe('missing handlers', () => {
  it('are named in the error', () => {
    const Orphan: Component<Record<string, never>, null, never> = {
      name: 'Orphan',
      init: () => [null, [command('nowhere')]],
      update: (model) => only(model),
      view: () => h('div'),
    };
    expect(() => mount(Orphan, app, {}, new Services())).toThrow('Missing handler for command nowhere');
  });
});
