// Opens one of the three pages the way its document does: a fresh module
// graph, a body with only the "app" element, then the page's own script.
// The calling test file mocks the page interface with test/fakes/page-interface.

import { vi } from 'vitest';
import type { Program } from '../../src/runtime/program';

type NativeSide = (typeof import('../fakes/page-interface'))['native'];

const scripts = {
  workspace: () => import('../../src/pages/workspace/main'),
  updates: () => import('../../src/pages/updates/main'),
  about: () => import('../../src/pages/about/main'),
};

export interface OpenPage {
  readonly native: NativeSide;
  readonly program: Program;
  readonly app: HTMLElement;
}

/**
 * `prepare` runs before the page script, e.g. to script the native side's
 * answers; `firstView` is the markup that the document shows in the "app"
 * element before the script runs.
 */
export async function openPage(
  page: keyof typeof scripts,
  prepare?: (native: NativeSide) => void,
  firstView = '',
): Promise<OpenPage> {
  vi.resetModules();
  document.body.innerHTML = `<div id="app">${firstView}</div>`;
  // The mocked module: the same fake that the page scripts receive.
  const { native } = (await import('../../src/native/page-interface')) as unknown as typeof import('../fakes/page-interface');
  native.reset();
  prepare?.(native);
  const { started } = await scripts[page]();
  return { native, program: await started, app: document.getElementById('app')! };
}
