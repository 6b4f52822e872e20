// The workspace window's root: the greeting, the coming-soon notice and the
// status bar along the bottom edge.

import { h } from 'snabbdom';
import { only, type Component } from '../../runtime/component';
import { StatusBar } from '../status-bar/StatusBar';
import { ComingSoon } from './ComingSoon';

export interface KorvelProps {
  readonly prefersDark?: boolean;
}

export interface KorvelModel {
  readonly title: string;
  readonly line: string;
}

export const Korvel: Component<KorvelProps, KorvelModel, never> = {
  name: 'Korvel',
  init: () => only({ title: 'Korvel Workspace', line: 'Hello, world.' }),
  update: (model) => only(model),
  head: (model) => ({ title: model.title }),
  view(model, { props, child }) {
    return h('main.shell', [
      h('section.hello', { attrs: { 'aria-label': 'Hello' } }, [
        h('h1.hello-title', model.title),
        h('p.hello-line', model.line),
      ]),
      child(ComingSoon, 'coming-soon', {}),
      child(StatusBar, 'status-bar', { prefersDark: props.prefersDark ?? false }),
    ]);
  },
};
