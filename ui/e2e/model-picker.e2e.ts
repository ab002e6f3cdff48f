import { describe, expect, it } from 'vitest';
import { browserForFile, type OpenedPage } from './browser';

const { open } = browserForFile();

const trigger = (page: OpenedPage) => page.browser.$('button[role=combobox]');
// The label as drawn: WebDriver's visible text leaves out the text of a box
// that clips its overflow (the label's ellipsis), though it is on the screen.
const triggerText = (page: OpenedPage) =>
  page.browser.execute(() => document.querySelector('button[role=combobox]')?.textContent ?? '');
const optionTexts = (page: OpenedPage) =>
  page.browser.execute(() => Array.from(document.querySelectorAll('[role=option]'), (o) => o.textContent));
const changes = (page: OpenedPage) => page.browser.$('[data-testid=changes]').getText();
const focusedLabel = (page: OpenedPage) =>
  page.browser.execute(() => document.activeElement?.getAttribute('aria-label') ?? null);

async function openPicker(colorScheme: 'light' | 'dark' = 'light'): Promise<OpenedPage> {
  const page = await open('/e2e/harness.html?view=model-picker', { colorScheme });
  await expect.poll(() => triggerText(page)).toBe('GPT-5 mini');
  return page;
}

describe('model picker in WebKit', () => {
  it('opens by click with every model in order, filters by model id, and chooses by keyboard', async () => {
    const page = await openPicker();
    await trigger(page).click();
    await expect.poll(() => trigger(page).getAttribute('aria-expanded')).toBe('true');
    expect(await optionTexts(page)).toEqual(['GPT-5.1', 'GPT-5', 'GPT-5 mini', 'GPT-5 nano', 'GPT-4.1']);
    await page.screenshot('model-picker-open-light');

    const search = page.browser.$('input[placeholder="Search model..."]');
    await search.setValue('NANO');
    await expect.poll(() => optionTexts(page)).toEqual(['GPT-5 nano']);
    await search.setValue('gpt-5');
    await expect.poll(async () => (await optionTexts(page))[0]).toBe('GPT-5');
    await search.setValue('zzz');
    await expect.poll(() => page.browser.$('[cmdk-empty]').getText()).toBe('No model found.');

    await search.setValue('41');
    await expect.poll(() => optionTexts(page)).toEqual(['GPT-4.1']);
    await page.browser.keys('Enter');
    await expect.poll(() => changes(page)).toBe('gpt-4.1');
    expect(await triggerText(page)).toBe('GPT-4.1');
    // The after-change callback put the focus back into the text field.
    await expect.poll(() => focusedLabel(page)).toBe('Text');
    expect(await page.errors()).toEqual([]);
  });

  it('opens by Control+Shift+7 typed in a text field, and choosing the current model clears it', async () => {
    const page = await openPicker();
    const field = page.browser.$('textarea[aria-label=Text]');
    await field.setValue('abc');
    // On a US layout Shift+7 produces "&": only the physical key says 7.
    await page.browser.keys(['Control', 'Shift', '7']);
    await expect.poll(() => trigger(page).getAttribute('aria-expanded')).toBe('true');
    expect(await field.getValue()).toBe('abc');

    await page.browser.keys('ArrowDown');
    await page.browser.keys('ArrowDown');
    await page.browser.keys('Enter');
    await expect.poll(() => changes(page)).toBe('(cleared)');
    expect(await trigger(page).getAttribute('aria-expanded')).toBe('false');
  });

  it('opens from the produced character 7 on a layout where the key is elsewhere, suppressing the default', async () => {
    const page = await openPicker();
    const prevented = await page.browser.execute(() => {
      const field = document.querySelector('textarea')!;
      const event = new KeyboardEvent('keydown', {
        key: '7',
        code: 'KeyQ',
        ctrlKey: true,
        shiftKey: true,
        bubbles: true,
        cancelable: true,
      });
      return !field.dispatchEvent(event);
    });
    expect(prevented).toBe(true);
    await expect.poll(() => trigger(page).getAttribute('aria-expanded')).toBe('true');
  });

  it('shows the shortcut hint at once on hover, in both appearances', async () => {
    for (const scheme of ['light', 'dark'] as const) {
      const page = await openPicker(scheme);
      await trigger(page).moveTo();
      await expect
        .poll(() => page.browser.execute(() => document.querySelector('[role=tooltip]')?.textContent ?? null))
        .toBe('Ctrl⇧7to open');
      await page.screenshot(`model-picker-hint-${scheme}`);
    }
  });
});
