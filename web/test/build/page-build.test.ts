// @vitest-environment node
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

const webDir = path.resolve(__dirname, '../..');
const scratch = mkdtempSync(path.join(tmpdir(), 'korvel-pages-'));

function build(name: string): string {
  const outdir = path.join(scratch, name);
  const hashes = path.join(scratch, `${name}-policy-hashes.json`);
  execFileSync(process.execPath, [path.join(webDir, 'build.mjs'), '--outdir', outdir, '--policy-hashes', hashes], { cwd: scratch });
  return outdir;
}

function filesOf(dir: string): Record<string, string> {
  const files: Record<string, string> = {};
  const walk = (sub: string): void => {
    for (const name of readdirSync(path.join(dir, sub)).sort()) {
      const relative = path.posix.join(sub, name);
      if (statSync(path.join(dir, relative)).isDirectory()) walk(relative);
      else files[relative] = readFileSync(path.join(dir, relative)).toString('base64');
    }
  };
  walk('');
  return files;
}

let outdir: string;
const html = (file: string): string => readFileSync(path.join(outdir, file), 'utf8');
const asset = (url: string): string => readFileSync(path.join(outdir, url), 'utf8');

/** The URLs that a document loads: its stylesheets, preloads and scripts, and the texts of its inline elements. */
function references(document: string) {
  const all = (pattern: RegExp): string[] => Array.from(document.matchAll(pattern), (match) => match[1]);
  return {
    stylesheets: all(/<link rel="stylesheet" href="([^"]+)"/g),
    preloads: all(/<link rel="modulepreload" href="([^"]+)"/g),
    scripts: all(/<script type="module" src="([^"]+)"><\/script>/g),
    classicScripts: all(/<script src="([^"]+)"><\/script>/g),
    fonts: all(/<link rel="preload" href="([^"]+)" as="font" type="font\/woff2" crossorigin \/>/g),
    inlineScripts: all(/<script>([\s\S]*?)<\/script>/g),
    inlineStyles: all(/<style>([\s\S]*?)<\/style>/g),
  };
}

/** The policy's source expression for an inline text, computed here on its own. */
const sha256Source = (text: string): string => `'sha256-${createHash('sha256').update(text).digest('base64')}'`;

/** All JavaScript that a document runs: its page module and everything it imports. */
function pageScript(document: string): string {
  const { preloads, scripts } = references(document);
  return [...scripts, ...preloads].map(asset).join('\n');
}

beforeAll(() => {
  outdir = build('first');
});
afterAll(() => rmSync(scratch, { recursive: true, force: true }));

describe('page build', () => {
  it.each([
    ['index.html', 'Korvel Workspace'],
    ['updates.html', 'Check for Updates'],
    ['about.html', 'About'],
  ])('%s is a plain HTML5 document titled "%s" whose body holds only the app element', (file, title) => {
    const document = html(file);
    expect(document).toMatch(/^<!doctype html>\n<html lang="en">/);
    expect(document).toContain('<meta charset="UTF-8" />');
    expect(document).toContain('<meta name="viewport" content="width=device-width, initial-scale=1.0" />');
    expect(document).toContain(`<title>${title}</title>`);
    expect(document).toMatch(/<body>\s*<div id="app">.*<\/div>\s*<\/body>/);
    // Every script and style element is either external or plain inline; no style attributes.
    expect(document).not.toMatch(/style=/);
    expect(document.match(/<script/g)).toHaveLength(2);
    expect(document.match(/<style/g)).toHaveLength(1);

    const { stylesheets, preloads, scripts, classicScripts, inlineScripts, inlineStyles } = references(document);
    // The first frame needs no request beyond the document: the colour-scheme
    // script and the stylesheet are inline, the script first, both in the head.
    expect(stylesheets).toEqual([]);
    expect(classicScripts).toEqual([]);
    expect(inlineScripts).toHaveLength(1);
    expect(inlineStyles).toHaveLength(1);
    expect(inlineScripts[0]).toContain('prefers-color-scheme: dark');
    expect(document.indexOf('<script>')).toBeLessThan(document.indexOf('<style>'));
    expect(document.indexOf('</style>')).toBeLessThan(document.indexOf('</head>'));
    expect(scripts).toHaveLength(1);
    for (const url of [...preloads, ...scripts]) {
      expect(url).toMatch(/^\/assets\/[\w-]+-[A-Z0-9]{8}\.js$/);
      expect(statSync(path.join(outdir, url)).isFile()).toBe(true);
    }
  });

  it('lists, for each document, the hash of each of its inline elements and nothing else', () => {
    const listed = JSON.parse(readFileSync(path.join(scratch, 'first-policy-hashes.json'), 'utf8'));
    expect(Object.keys(listed).sort()).toEqual(['/about.html', '/index.html', '/updates.html']);
    for (const file of ['index.html', 'updates.html', 'about.html']) {
      const { inlineScripts, inlineStyles } = references(html(file));
      expect(listed[`/${file}`]).toEqual({
        'script-src': inlineScripts.map(sha256Source),
        'style-src': inlineStyles.map(sha256Source),
      });
    }
    // Nothing else goes into the pages' folder: the stylesheet is inline, the list beside it.
    expect(readdirSync(path.join(outdir, 'assets')).filter((name) => !/\.(js|woff2)$/.test(name))).toEqual([]);
  });

  it('shares the runtime among all pages, the update bridge with the workspace and the close handler with about', () => {
    const [workspace, updates, about] = ['index.html', 'updates.html', 'about.html'].map(
      (file) => new Set(references(html(file)).preloads),
    );
    const all = [...new Set([...workspace, ...updates, ...about])];
    const users = (url: string): string =>
      [workspace.has(url) && 'workspace', updates.has(url) && 'updates', about.has(url) && 'about'].filter(Boolean).join('+');
    expect(all.map(users).sort()).toEqual(['updates+about', 'workspace+updates', 'workspace+updates+about']);

    const bridge = all.find((url) => users(url) === 'workspace+updates')!;
    expect(asset(bridge)).toContain('check_for_update');
    expect(pageScript(html('about.html'))).not.toContain('check_for_update');
  });

  it('draws the workspace\'s first view into its document, the same markup for either colour scheme', () => {
    const app = (file: string): string => html(file).match(/<div id="app">(.*)<\/div>\n/)![1];
    expect([app('updates.html'), app('about.html')]).toEqual(['', '']);
    const view = app('index.html');
    expect(view).toMatch(/^<main class="shell"><section class="hello" aria-label="Hello"><h1 class="hello-title">Korvel Workspace<\/h1><p class="hello-line">Hello, world\.<\/p><\/section>/);
    expect(view).toContain('<footer class="status-bar ');
    // What depends on the scheme is left to the root's class and the stylesheet.
    expect(view).not.toMatch(/aria-pressed|["\s]dark["\s]/);
    expect(view).toMatch(/<button[^>]*aria-label="Dark mode"[^>]*><svg class="status-icon when-light".*<svg class="status-icon when-dark"/);
  });

  it('hashes the Inter font that the stylesheet refers to under /assets/, and every document preloads the font', () => {
    const [stylesheet] = references(html('index.html')).inlineStyles;
    const fonts = Array.from(stylesheet.matchAll(/url\("?([^")]+\.woff2)"?\)/g), (match) => match[1]);
    for (const file of ['index.html', 'updates.html', 'about.html']) expect(references(html(file)).fonts).toEqual(fonts);
    expect(fonts).toHaveLength(1);
    expect(fonts[0]).toMatch(/^\/assets\/inter-latin-[\w-]+-[A-Z0-9]{8}\.woff2$/);
    expect(statSync(path.join(outdir, fonts[0])).size).toBeGreaterThan(10_000);
  });

  it('gives the same files and hashes, byte for byte, when run again', () => {
    expect(filesOf(build('second'))).toEqual(filesOf(outdir));
    expect(readFileSync(path.join(scratch, 'second-policy-hashes.json'))).toEqual(
      readFileSync(path.join(scratch, 'first-policy-hashes.json')),
    );
  });
});
