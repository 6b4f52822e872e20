// The start of every page: find the "app" element, settle the colour scheme
// before anything is drawn, build the page's services (waiting for its native
// listeners), then mount the root component and keep it running.

import type { Component } from '../runtime/component';
import { applySystemColorScheme } from './color-scheme';
import { mount, type Program } from '../runtime/program';
import type { Services } from '../runtime/services';

export interface PageDefinition<Props> {
  readonly root: Component<Props, any, any, any>;
  props(prefersDark: boolean): Props;
  services(): Promise<Services>;
}

/** Throws "Missing #app" at once when the document has no "app" element. */
export function startPage<Props>(doc: Document, page: PageDefinition<Props>): Promise<Program> {
  const app = doc.getElementById('app');
  if (app === null) throw new Error('Missing #app');
  const prefersDark = applySystemColorScheme(doc);
  return page.services().then((services) => {
    const program = mount(page.root, app, page.props(prefersDark), services);
    // A milestone for the start-up trace, which reads it from the page's timeline.
    doc.defaultView?.performance?.mark?.('page-mounted');
    return program;
  });
}
