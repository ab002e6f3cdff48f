import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { FakeBackend } from '@/testing/fake-bridge';
import { openDocument } from '@/testing/documents';

const load = async () => ({
  ...(await import('./prompt-editor')),
  ...(await import('@/shared/document-root')),
});

let backend: FakeBackend;

beforeEach(() => {
  backend = new FakeBackend();
  vi.spyOn(console, 'error').mockImplementation(() => {});
  window.matchMedia ??= (() => ({ matches: false, addEventListener() {}, removeEventListener() {} })) as never;
});

const storedPrompts = () =>
  (JSON.parse(backend.files.get('prompts.json') ?? '{}') as { prompts?: { model: string }[] }).prompts ?? [];

describe('prompt editor', () => {
  it('choosing the chosen model again keeps it, and the form can still be sent', async () => {
    const { modules: m } = await openDocument(backend, 'main', load);
    const submitted = vi.fn();
    const user = userEvent.setup();
    render(
      <m.DocumentProviders>
        <m.PromptEditor onSubmitted={submitted} />
      </m.DocumentProviders>,
    );
    fireEvent.change(screen.getByPlaceholderText('e.g., Translate this text to English...'), { target: { value: 'Shorten.' } });
    const picker = screen.getAllByRole('combobox').find((e) => e.tagName === 'BUTTON')!;
    await user.click(picker);
    await user.click(screen.getByRole('option', { name: /GPT-5 nano/ }));
    expect(picker).toHaveTextContent('GPT-5 nano');

    fireEvent.click(screen.getByRole('button', { name: 'Create Prompt' }));
    await waitFor(() => expect(submitted).toHaveBeenCalledOnce());
    expect(screen.queryByText('Invalid input')).toBeNull();
    await waitFor(() => expect(storedPrompts().map((p) => p.model)).toEqual(['gpt-5-nano']));
  });
});
