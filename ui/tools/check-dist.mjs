// Refuses a build that the pages' content security policy would break at run
// time, or that carries test-only code: inline scripts, eval-like calls,
// data:/blob: scripts, a missing policy, or the fake bridge.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';

export const CONTENT_SECURITY_POLICY =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; " +
  "img-src 'self' data:; font-src 'self' data:; connect-src 'self'; object-src 'none'; " +
  "frame-src 'none'; base-uri 'none'; form-action 'none'";

const REQUIRED_PAGES = ['index.html', 'prompt.html'];

/** @param {string} dir @returns {string[]} */
function walk(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? walk(path) : [path];
  });
}

/** Problems of one HTML page, as readable sentences. @param {string} name @param {string} html */
export function checkPage(name, html) {
  /** @type {string[]} */
  const problems = [];
  const csp = html.match(/<meta\s+http-equiv="Content-Security-Policy"\s+content="([^"]*)"/i);
  if (!csp) problems.push(`${name}: no Content-Security-Policy meta tag`);
  else if (csp[1] !== CONTENT_SECURITY_POLICY) problems.push(`${name}: unexpected policy "${csp[1]}"`);
  for (const tag of html.matchAll(/<script\b([^>]*)>([\s\S]*?)<\/script>/gi)) {
    const [, attrs, body] = tag;
    const src = attrs.match(/\bsrc\s*=\s*"([^"]*)"/i)?.[1];
    if (!src) problems.push(`${name}: inline script`);
    else if (/^(data|blob|javascript):/i.test(src)) problems.push(`${name}: script from ${src}`);
    else if (/^[a-z]+:\/\//i.test(src)) problems.push(`${name}: script from another origin ${src}`);
    if (body.trim()) problems.push(`${name}: script element with a body`);
  }
  if (/\son[a-z]+\s*=/i.test(html)) problems.push(`${name}: inline event handler attribute`);
  return problems;
}

/** Problems of one script asset. @param {string} name @param {string} code */
export function checkScript(name, code) {
  /** @type {string[]} */
  const problems = [];
  if (/(^|[^.\w$])eval\s*\(/.test(code)) problems.push(`${name}: calls eval`);
  if (/new\s+Function\s*\(/.test(code)) problems.push(`${name}: builds a Function from text`);
  if (/supports\(\s*["'`]modulepreload/.test(code))
    problems.push(`${name}: carries the module preload polyfill`);
  if (code.includes('__QUILLO_FAKE__') || code.includes('FakeBackend'))
    problems.push(`${name}: contains the test bridge`);
  return problems;
}

/** @param {string} dist */
export function checkDist(dist) {
  const files = walk(dist);
  /** @type {string[]} */
  const problems = [];
  for (const page of REQUIRED_PAGES) {
    if (!files.some((f) => relative(dist, f) === page)) problems.push(`missing ${page}`);
  }
  for (const file of files) {
    const name = relative(dist, file);
    if (file.endsWith('.html')) problems.push(...checkPage(name, readFileSync(file, 'utf8')));
    if (file.endsWith('.js')) problems.push(...checkScript(name, readFileSync(file, 'utf8')));
  }
  return problems;
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const dist = process.argv[2] ?? 'dist';
  const problems = checkDist(dist);
  if (problems.length) {
    console.error(`The build in ${dist} is not fit to ship:\n  ${problems.join('\n  ')}`);
    process.exit(1);
  }
  console.log(`${dist}: pages and scripts pass the content security checks`);
}
