import { describe, expect, it } from 'vitest';
import { readableFailure } from './api-errors';

describe('readable failure', () => {
  it.each([
    [
      'a 401 with the OpenAI error object',
      'API error (401 Unauthorized): {"error":{"message":"Incorrect API key provided: sk-x.","type":"invalid_request_error","code":"invalid_api_key"}}',
      'API error (401 Unauthorized): Incorrect API key provided: sk-x.',
    ],
    ['an error given as a string', 'API error (404 Not Found): {"error":"no such model"}', 'API error (404 Not Found): no such model'],
    ['a top-level message', 'API error (500 Internal Server Error): {"message":"overloaded"}', 'API error (500 Internal Server Error): overloaded'],
    ['a body that is not JSON stays', 'API error (502 Bad Gateway): <html>bad gateway</html>', 'API error (502 Bad Gateway): <html>bad gateway</html>'],
    ['JSON without a reason stays', 'API error (429 Too Many Requests): {"error":{}}', 'API error (429 Too Many Requests): {"error":{}}'],
    ['other failures stay', 'Request failed: could not connect', 'Request failed: could not connect'],
  ])('%s', (_name, failure, shown) => {
    expect(readableFailure(failure)).toBe(shown);
  });

  it('takes the message of an Error too', () => {
    expect(readableFailure(new Error('API error (401 Unauthorized): {"error":{"message":"bad key"}}'))).toBe(
      'API error (401 Unauthorized): bad key',
    );
  });
});
