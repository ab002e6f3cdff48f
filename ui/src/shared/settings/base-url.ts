// The address of the OpenAI-compatible server. The API key goes to it with
// every request, so plain http is accepted only for this computer itself;
// the core applies the same rule to what it reads from the file.

export const DEFAULT_BASE_URL = 'https://api.openai.com';

const LOOPBACK_V4 = /^127(\.(25[0-5]|2[0-4]\d|1?\d?\d)){3}$/;

export function isLoopbackHost(hostname: string): boolean {
  const host = hostname.toLowerCase();
  return host === 'localhost' || host === '[::1]' || LOOPBACK_V4.test(host);
}

export const BASE_URL_INVALID = 'Enter a full address such as https://api.openai.com';
export const BASE_URL_REFUSED =
  'Only https:// addresses are allowed, or http:// for this computer (localhost, 127.0.0.1, [::1]): the API key must not travel unencrypted.';
export const BASE_URL_EXTRA =
  'The address must not carry a user name, password, query or fragment.';

/** Why the address cannot be used, or null when it can. */
export function baseUrlProblem(text: string): string | null {
  const trimmed = text.trim();
  if (!URL.canParse(trimmed)) return BASE_URL_INVALID;
  const url = new URL(trimmed);
  if (!url.hostname) return BASE_URL_INVALID;
  if (url.username || url.password || url.search || url.hash) return BASE_URL_EXTRA;
  if (url.protocol === 'https:') return null;
  if (url.protocol === 'http:' && isLoopbackHost(url.hostname)) return null;
  return BASE_URL_REFUSED;
}

/** The stored form: trimmed, without a trailing slash. */
export function normaliseBaseUrl(text: string): string {
  return text.trim().replace(/\/+$/, '');
}
