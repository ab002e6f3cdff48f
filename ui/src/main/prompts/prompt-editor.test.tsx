import { beforeEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { FakeBackend } from '@/testing/fake-bridge';
import { openDocument } from '@/testing/documents';

const load = async () => ({
  ...(await import('./prompt-editor')),
  ...(await import('@/shared/document-root')),
  toast: (await import('@/shared/ui/toast-area')).toast,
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

  it('a shortcut the core refuses: the prompt is created without it, and the toast says why', async () => {
    backend.fail('register_prompt_shortcut_command', 'Shortcut CommandOrControl+Shift+K is already registered');
    const { modules: m } = await openDocument(backend, 'main', load);
    render(
      <m.DocumentProviders>
        <m.PromptEditor onSubmitted={() => {}} />
      </m.DocumentProviders>,
    );
    fireEvent.change(screen.getByPlaceholderText('e.g., Translate this text to English...'), { target: { value: 'Shorten.' } });
    const recorder = screen.getByPlaceholderText('Click to set shortcut');
    act(() => recorder.focus());
    for (const code of ['ControlLeft', 'ShiftLeft', 'KeyK']) fireEvent.keyDown(window, { code, key: code });
    // Committed (recording over) with the combination.
    await waitFor(() => expect(recorder).not.toHaveAttribute('data-recording'), { timeout: 3000 });
    expect(recorder).toHaveValue('Ctrl + Shift + K');
    // What the pending notification turns into when the creation settles.
    const shown = new Promise<string>((resolve) => {
      vi.spyOn(m.toast, 'promise').mockImplementation(((action: Promise<unknown>, texts: { error: (r: unknown) => string }) => {
        action.catch((reason: unknown) => resolve(texts.error(reason)));
        return undefined as never;
      }) as never);
    });
    fireEvent.click(screen.getByRole('button', { name: 'Create Prompt' }));
    expect(await shown).toBe('The prompt was created without a shortcut: Shortcut CommandOrControl+Shift+K is already registered');
    expect(storedPrompts()).toEqual([expect.objectContaining({ shortcut: '' })]);
  });

  it("where keys are bound in the desktop, a prompt's field gives its own command once it exists", async () => {
    backend.shortcutMode = { mode: 'command', desktop: 'hyprland', program: '/usr/bin/quillo', canAdd: false };
    const { modules: m } = await openDocument(backend, 'main', load);
    const { PROMPT_DEFAULTS } = await import('@/shared/prompts/prompt-defaults');
    const existing = { ...PROMPT_DEFAULTS, id: 'p-7', name: 'Shorten', prompt: 'Shorten.', order: 0, shortcut: 'Alt+K', createdAt: 1, updatedAt: 1 };
    const { unmount } = render(
      <m.DocumentProviders>
        <m.PromptEditor prompt={existing} onSubmitted={() => {}} />
      </m.DocumentProviders>,
    );
    expect(await screen.findByText('bind = ALT, k, exec, /usr/bin/quillo --open-prompt --prompt p-7')).toBeInTheDocument();
    unmount();

    render(
      <m.DocumentProviders>
        <m.PromptEditor onSubmitted={() => {}} />
      </m.DocumentProviders>,
    );
    expect(await screen.findByText(/once the prompt is created, this field shows the command/)).toBeInTheDocument();
  });
});
