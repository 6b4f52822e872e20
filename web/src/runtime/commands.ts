// Command handlers: the asynchronous work behind a command's name.
//
// In "switch" mode a new run of a command by the same component instance
// interrupts the running one, whose result is then never delivered. In
// "concurrent" mode every run delivers its result.

import type { Services } from './services';

export type CommandMode = 'switch' | 'concurrent';

export interface CommandContext {
  readonly services: Services;
  /** Aborted when the run is interrupted or its component goes away. */
  readonly signal: AbortSignal;
}

export interface CommandHandler<Args, Msg> {
  readonly mode: CommandMode;
  /** Resolves with the message to deliver, or undefined for none. */
  run(args: Args, ctx: CommandContext): Promise<Msg | undefined> | Msg | undefined;
  /** The message for a run that failed anyway; without it a failure delivers nothing. */
  fail?(error: unknown, args: Args): Msg | undefined;
}

export function defineCommand<Args, Msg>(handler: CommandHandler<Args, Msg>): CommandHandler<Args, Msg> {
  return handler;
}

/** Waits `ms` milliseconds; rejects with the abort reason if `signal` aborts first. */
export function delay(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal.aborted) {
      reject(signal.reason);
      return;
    }
    const onAbort = (): void => {
      clearTimeout(timer);
      reject(signal.reason);
    };
    const timer = setTimeout(() => {
      signal.removeEventListener('abort', onAbort);
      resolve();
    }, ms);
    signal.addEventListener('abort', onAbort, { once: true });
  });
}

/** The runs of one component instance. */
export class CommandRuns {
  private readonly switched = new Map<string, AbortController>();
  private readonly running = new Set<AbortController>();

  constructor(
    private readonly services: Services,
    private readonly deliver: (msg: unknown) => void,
  ) {}

  start(name: string, args: unknown): void {
    const handler = this.services.handlerOf(name);
    const controller = new AbortController();
    if (handler.mode === 'switch') {
      this.switched.get(name)?.abort();
      this.switched.set(name, controller);
    }
    this.running.add(controller);
    const { signal } = controller;
    const finish = (msg: unknown): void => {
      this.running.delete(controller);
      if (this.switched.get(name) === controller) this.switched.delete(name);
      if (!signal.aborted && msg !== undefined) this.deliver(msg);
    };
    Promise.resolve()
      .then(() => handler.run(args, { services: this.services, signal }))
      .then(finish, (error: unknown) => finish(signal.aborted ? undefined : handler.fail?.(error, args)));
  }

  stopAll(): void {
    for (const controller of this.running) controller.abort();
    this.running.clear();
    this.switched.clear();
  }
}
