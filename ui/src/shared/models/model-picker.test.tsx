import { describe, expect, it, vi } from 'vitest';
import { act, fireEvent, render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { ModelPicker } from './model-picker';

const trigger = () => screen.getAllByRole('combobox').find((e) => e.tagName === 'BUTTON')!;

describe('ModelPicker', () => {
  it.each([
    ['', 'Select model...', false],
    ['gpt-4o', '', false],
    ['gpt-5', 'GPT-5', true],
  ])('for the model id %j shows %j on the button', (value, text, logo) => {
    render(<ModelPicker value={value} onChange={() => {}} />);
    expect(trigger()).toHaveTextContent(text, { normalizeWhitespace: true });
    expect(trigger().className).toContain('w-[200px]');
    expect(screen.queryByAltText('OpenAI Logo') !== null).toBe(logo);
  });

  it.each([
    ['MacIntel', '⌘'],
    ['Linux x86_64', 'Ctrl'],
  ])('on platform %s the hint starts with %s', async (platform, modifier) => {
    vi.spyOn(navigator, 'platform', 'get').mockReturnValue(platform);
    render(<ModelPicker value="gpt-5" onChange={() => {}} />);
    act(() => trigger().focus());
    const hint = await screen.findByRole('tooltip');
    expect(hint).toHaveTextContent(`${modifier}⇧7to open`);
  });

  it('clears the choice when the current model is chosen, and calls back on the next turn', async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    const after = vi.fn();
    render(<ModelPicker value="gpt-5-nano" onChange={onChange} onAfterChange={after} />);
    await user.click(trigger());
    const checked = screen.getAllByRole('option').filter((o) => o.querySelector('svg.opacity-100'));
    expect(checked.map((o) => o.textContent)).toEqual(['GPT-5 nano']);
    // A synchronous click, so that nothing but the picker itself schedules turns.
    fireEvent.click(screen.getByRole('option', { name: /GPT-5 nano/ }));
    expect(onChange).toHaveBeenCalledWith(undefined);
    expect(after).not.toHaveBeenCalled();
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(after).toHaveBeenCalledOnce();

    await user.click(trigger());
    await user.click(screen.getByRole('option', { name: /GPT-4\.1/ }));
    expect(onChange).toHaveBeenLastCalledWith(expect.objectContaining({ name: 'gpt-4.1', label: 'GPT-4.1' }));
  });
});
