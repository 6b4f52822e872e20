// The about window: one centred line; Escape closes the window.

import { h } from 'snabbdom';
import { keyboardShortcuts } from '../../bindings/keyboard-shortcuts';
import { command, only, type Component } from '../../runtime/component';

export const ABOUT_LINE = 'Hello World';

export type AboutMsg = { type: 'PressedEscape' };

export const About: Component<Record<string, never>, Record<string, never>, AboutMsg> = {
  name: 'About',
  init: () => only({}),
  update: (model) => [model, [command('about/CloseWindow')]],
  head: () => ({ title: 'About' }),
  subscriptions: () => [keyboardShortcuts<AboutMsg>('escape', [{ key: 'Escape', message: { type: 'PressedEscape' } }])],
  view: () => h('main.about', { attrs: { 'aria-label': 'About' } }, [h('h1.about-line', ABOUT_LINE)]),
};
