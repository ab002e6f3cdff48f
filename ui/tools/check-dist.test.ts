import { describe, expect, it } from 'vitest';
import { checkPage, checkScript, CONTENT_SECURITY_POLICY } from './check-dist.mjs';

const page = (head: string, body = '') =>
  `<html><head><meta http-equiv="Content-Security-Policy" content="${CONTENT_SECURITY_POLICY}" />${head}</head><body>${body}</body></html>`;

describe('build check', () => {
  it.each([
    ['a page as built', page('<script type="module" crossorigin src="/assets/main.js"></script>'), []],
    ['an inline script', page('<script>boot()</script>'), ['p: inline script', 'p: script element with a body']],
    ['a data: script', page('<script src="data:text/javascript,1"></script>'), ['p: script from data:text/javascript,1']],
    ['another origin', page('<script src="https://cdn.example/x.js"></script>'), ['p: script from another origin https://cdn.example/x.js']],
    ['an inline handler', page('', '<button onclick="go()">x</button>'), ['p: inline event handler attribute']],
    ['no policy', '<html><head></head></html>', ['p: no Content-Security-Policy meta tag']],
  ])('%s', (_case, html, problems) => {
    expect(checkPage('p', html)).toEqual(problems);
  });

  it.each([
    ['plain code', 'const a = x.evaluate(1); a.retrieval(2);', []],
    ['eval', 'var y = eval("1")', ['s: calls eval']],
    ['new Function', 'new Function("return 1")', ['s: builds a Function from text']],
    ['the preload polyfill', 'e.supports(`modulepreload`)', ['s: carries the module preload polyfill']],
    ['the fake bridge', 'window.__QUILLO_FAKE__ = 1', ['s: contains the test bridge']],
  ])('a script with %s', (_case, code, problems) => {
    expect(checkScript('s', code)).toEqual(problems);
  });
});
