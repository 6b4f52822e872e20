// The page's service context: values looked up by name (the update bridge, the
// event relays) and the handlers of commands, looked up by the command's name.

import type { CommandHandler } from './commands';

export interface ServiceKey<T> {
  readonly name: string;
  /** Carries the value type; never set. */
  readonly type?: T;
}

export function serviceKey<T>(name: string): ServiceKey<T> {
  return { name };
}

export class Services {
  private readonly values = new Map<string, unknown>();
  private readonly handlers = new Map<string, CommandHandler<any, any>>();
  private readonly stops: (() => void)[] = [];

  provide<T>(key: ServiceKey<T>, value: T): this {
    if (this.values.has(key.name)) throw new Error(`Service ${key.name} is already provided`);
    this.values.set(key.name, value);
    return this;
  }

  get<T>(key: ServiceKey<T>): T {
    if (!this.values.has(key.name)) throw new Error(`Missing service ${key.name}`);
    return this.values.get(key.name) as T;
  }

  handle<Args, Msg>(name: string, handler: CommandHandler<Args, Msg>): this {
    if (this.handlers.has(name)) throw new Error(`Command ${name} already has a handler`);
    this.handlers.set(name, handler);
    return this;
  }

  handleAll(handlers: Readonly<Record<string, CommandHandler<any, any>>>): this {
    for (const [name, handler] of Object.entries(handlers)) this.handle(name, handler);
    return this;
  }

  handlerOf(name: string): CommandHandler<unknown, unknown> {
    const handler = this.handlers.get(name);
    if (handler === undefined) throw new Error(`Missing handler for command ${name}`);
    return handler;
  }

  /** Registers clean-up work to run when the page's program stops. */
  onStop(stop: () => void): this {
    this.stops.push(stop);
    return this;
  }

  stop(): void {
    for (const stop of this.stops.splice(0).reverse()) stop();
  }
}
