// The page runtime: model–update–view components over snabbdom.

export { h, type VNode, type VNodeData } from 'snabbdom';
export { command, only, type Command, type Component, type Head, type Step, type ViewContext } from './component';
export { defineCommand, delay, type CommandContext, type CommandHandler, type CommandMode } from './commands';
export { effect, type Controller, type ControllerFactory, type Effect } from './effects';
export { modalDialog } from './modal';
export { mount, type Program } from './program';
export { Services, serviceKey, type ServiceKey } from './services';
export type { Subscription } from './subscriptions';
