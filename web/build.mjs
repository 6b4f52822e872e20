// Builds the three pages into one folder that the executable embeds:
//
//   index.html, updates.html, about.html
//   assets/<name>-<hash>.js    page modules and the chunks they share
//   assets/<font>-<hash>.woff2 the Inter file the stylesheet refers to (preloaded)
//
// What the first frame needs comes with the document itself: the classic
// script that sets the colour scheme and the one stylesheet are inline in
// every document's head, so the first frame waits for no further request. The
// page modules load beside it and run after the document has been parsed.
// The content security policy lets an inline script or style run only by its
// sha256 hash; the hashes of each document's inline elements are written, by
// document path, to the file given with --policy-hashes:
//
//   {"/index.html": {"script-src": ["'sha256-…'"], "style-src": ["'sha256-…'"]}, …}
//
// A page with a first view (the workspace) has it in its document: the view's
// own code renders it to HTML here, in Node, and the page module takes the
// elements over when it starts.
//
// Usage: node build.mjs [--outdir DIR] [--policy-hashes FILE]
//                                        (default: dist beside this file)
//        node build.mjs --serve          (127.0.0.1:1420, rebuilt on change)

import * as esbuild from 'esbuild';
import { mkdir, rm, writeFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';
import { inlineElement } from './inline-element.mjs';

const webDir = path.dirname(fileURLToPath(import.meta.url));
const ASSETS = 'assets';
const DEV_HOST = '127.0.0.1';
const DEV_PORT = 1420;

/**
 * The three documents: file name, title, the entry point of its page module and,
 * for a page drawn into its document at build time, the module of its first view.
 */
const PAGES = [
  {
    file: 'index.html',
    title: 'Korvel Workspace',
    entry: 'workspace',
    source: 'src/pages/workspace/main.ts',
    firstView: 'src/pages/workspace/first-view.ts',
  },
  { file: 'updates.html', title: 'Check for Updates', entry: 'updates', source: 'src/pages/updates/main.ts' },
  { file: 'about.html', title: 'About', entry: 'about', source: 'src/pages/about/main.ts' },
];
const STYLESHEET = { entry: 'app', source: 'src/styles/app.css' };
const HEAD_SCRIPT = 'src/pages/head-color-scheme.ts';

/** @param {string} text */
function escapeHtml(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

/**
 * The output of `entry` and every module it imports statically, directly or
 * through another chunk, in a stable order.
 * @param {esbuild.Metafile} metafile
 * @param {string} entry
 */
function pageModules(metafile, entry) {
  const source = PAGES.find((page) => page.entry === entry)?.source;
  const main = Object.entries(metafile.outputs).find(([, output]) => output.entryPoint === source)?.[0];
  if (main === undefined) throw new Error(`No output for the page ${entry}`);
  /** @type {string[]} */
  const preloads = [];
  const visit = (/** @type {string} */ file) => {
    for (const imported of metafile.outputs[file].imports) {
      if (imported.kind !== 'import-statement' || preloads.includes(imported.path)) continue;
      preloads.push(imported.path);
      visit(imported.path);
    }
  };
  visit(main);
  return { main, preloads: preloads.sort() };
}

/**
 * The head script's code, bundled as a classic script.
 * @param {string} outdir
 * @returns {Promise<string>}
 */
async function headScript(outdir) {
  const result = await esbuild.build({
    ...common(outdir),
    entryPoints: [HEAD_SCRIPT],
    format: 'iife',
    platform: 'browser',
    target: ['es2022', 'safari16'],
    write: false,
  });
  return result.outputFiles[0].text.trimEnd();
}

/**
 * The HTML of each page's first view, by document file name: the view's module
 * is bundled for Node and run here.
 * @param {string} outdir
 * @returns {Promise<Map<string, string>>}
 */
async function firstViews(outdir) {
  /** @type {Map<string, string>} */
  const views = new Map();
  for (const page of PAGES) {
    if (page.firstView === undefined) continue;
    const result = await esbuild.build({
      ...common(outdir),
      entryPoints: [page.firstView],
      format: 'esm',
      platform: 'node',
      target: 'node18',
      minify: false,
      write: false,
    });
    const code = Buffer.from(result.outputFiles[0].contents).toString('base64');
    const module = await import(`data:text/javascript;base64,${code}`);
    views.set(page.file, module.firstViewHtml());
  }
  return views;
}

/**
 * The three documents, and the hashes of their inline elements by document path.
 * @param {esbuild.Metafile} metafile
 * @param {string} outdir
 * @param {{ script: string, style: string }} inline the head script's code and the stylesheet
 * @param {Map<string, string>} views
 */
function documents(metafile, outdir, inline, views) {
  const url = (/** @type {string} */ file) => '/' + path.relative(outdir, path.resolve(webDir, file)).split(path.sep).join('/');
  const fonts = Object.keys(metafile.outputs).filter((file) => file.endsWith('.woff2'));
  const script = inlineElement('script', inline.script);
  const style = inlineElement('style', inline.style);
  return PAGES.map((page) => {
    const { main, preloads } = pageModules(metafile, page.entry);
    const lines = [
      '<!doctype html>',
      '<html lang="en">',
      '  <head>',
      '    <meta charset="UTF-8" />',
      '    <meta name="viewport" content="width=device-width, initial-scale=1.0" />',
      `    <title>${escapeHtml(page.title)}</title>`,
      `    ${script.html}`,
      `    ${style.html}`,
      ...fonts.map((file) => `    <link rel="preload" href="${url(file)}" as="font" type="font/woff2" crossorigin />`),
      ...preloads.map((file) => `    <link rel="modulepreload" href="${url(file)}" />`),
      `    <script type="module" src="${url(main)}"></script>`,
      '  </head>',
      '  <body>',
      `    <div id="app">${views.get(page.file) ?? ''}</div>`,
      '  </body>',
      '</html>',
      '',
    ];
    return {
      file: page.file,
      text: lines.join('\n'),
      hashes: { 'script-src': [script.hash], 'style-src': [style.hash] },
    };
  });
}

/**
 * Replaces the folder's content with the outputs of this build (but the
 * stylesheet, which is inline) and the three documents; writes the hashes of
 * their inline elements to `policyHashes` when given.
 * @param {string} outdir
 * @param {string | undefined} policyHashes
 * @returns {esbuild.Plugin}
 */
function writePages(outdir, policyHashes) {
  return {
    name: 'write-pages',
    setup(build) {
      build.onEnd(async (result) => {
        if (result.errors.length > 0 || result.metafile === undefined || result.outputFiles === undefined) return;
        const metafile = result.metafile;
        const stylesheet = Object.keys(metafile.outputs).find((file) => metafile.outputs[file].entryPoint === STYLESHEET.source);
        const stylesheetOutput = result.outputFiles.find((output) => path.relative(webDir, output.path) === stylesheet);
        if (stylesheetOutput === undefined) throw new Error('No output for the stylesheet');
        const inline = { script: await headScript(outdir), style: stylesheetOutput.text.trimEnd() };
        const docs = documents(metafile, outdir, inline, await firstViews(outdir));
        await rm(outdir, { recursive: true, force: true });
        await mkdir(path.join(outdir, ASSETS), { recursive: true });
        for (const output of result.outputFiles) if (output !== stylesheetOutput) await writeFile(output.path, output.contents);
        for (const doc of docs) await writeFile(path.join(outdir, doc.file), doc.text);
        if (policyHashes !== undefined) {
          const byPath = Object.fromEntries(docs.map((doc) => [`/${doc.file}`, doc.hashes]));
          await writeFile(policyHashes, JSON.stringify(byPath, null, 2) + '\n');
        }
      });
    },
  };
}

/**
 * @param {string} outdir
 * @param {string} [policyHashes]
 * @returns {esbuild.BuildOptions}
 */
function options(outdir, policyHashes) {
  return {
    ...common(outdir),
    entryPoints: [...PAGES, STYLESHEET].map(({ entry, source }) => ({ in: source, out: entry })),
    splitting: true,
    format: 'esm',
    target: ['es2022', 'safari16'],
    platform: 'browser',
    chunkNames: '[name]-[hash]',
    assetNames: '[name]-[hash]',
    publicPath: `/${ASSETS}/`,
    loader: { '.woff2': 'file' },
    metafile: true,
    write: false,
    plugins: [writePages(outdir, policyHashes)],
  };
}

/**
 * What every bundle of this build shares.
 * @param {string} outdir
 * @returns {esbuild.BuildOptions}
 */
function common(outdir) {
  return {
    absWorkingDir: webDir,
    outdir: path.join(outdir, ASSETS),
    bundle: true,
    minify: true,
    charset: 'ascii',
    legalComments: 'none',
    entryNames: '[name]-[hash]',
    logLevel: 'warning',
  };
}

const { values } = parseArgs({
  options: {
    outdir: { type: 'string', default: path.join(webDir, 'dist') },
    'policy-hashes': { type: 'string' },
    serve: { type: 'boolean', default: false },
  },
});
const outdir = path.resolve(values.outdir ?? path.join(webDir, 'dist'));

if (values.serve) {
  const context = await esbuild.context(options(outdir));
  await context.watch();
  await context.serve({ host: DEV_HOST, port: DEV_PORT, servedir: outdir });
  console.log(`Serving the pages on http://${DEV_HOST}:${DEV_PORT}/`);
} else {
  const policyHashes = values['policy-hashes'];
  const result = await esbuild.build(options(outdir, policyHashes === undefined ? undefined : path.resolve(policyHashes)));
  if (result.errors.length > 0) process.exit(1);
}
