// The model server's refusals as a person reads them. The core reports a
// refused request as "API error (<status>): <body>", the body as the server
// sent it; OpenAI-compatible servers put the reason in error.message.
import { rejectionText } from '@/shared/bridge';

const API_ERROR = /^(API error \([^)]*\)): ([\s\S]*)$/;

function reasonIn(body: string): string | undefined {
  let value: unknown;
  try {
    value = JSON.parse(body);
  } catch {
    return undefined;
  }
  if (typeof value !== 'object' || value === null) return undefined;
  const { error, message } = value as { error?: unknown; message?: unknown };
  const reason =
    typeof error === 'object' && error !== null ? (error as { message?: unknown }).message : typeof error === 'string' ? error : message;
  return typeof reason === 'string' && reason.trim() !== '' ? reason.trim() : undefined;
}

/** "API error (401 Unauthorized): Incorrect API key provided" instead of the JSON around it; any other failure as it is. */
export function readableFailure(failure: unknown): string {
  const text = rejectionText(failure);
  const parts = API_ERROR.exec(text);
  if (!parts) return text;
  const reason = reasonIn(parts[2]!);
  return reason ? `${parts[1]}: ${reason}` : text;
}
