import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { browserForFile } from './browser';

const { browser } = browserForFile();

const trigger = (page: Page) => page.locator('button[role=combobox]');
const options = (page: Page) => page.getByRole('option');
const changes = (page: Page) => page.getByTestId('changes').textContent();

async function openPicker(): Promise<Page> {
  const page = await browser().open('/e2e/harness.html?view=model-picker');
  await expect.poll(() => trigger(page).textContent()).toBe('GPT-5 mini');
  return page;
}

describe('model picker in Chromium', () => {
  it('opens by click with every model in order, filters by model id, and chooses by keyboard', async () => {
    const page = await openPicker();
    await trigger(page).click();
    expect(await trigger(page).getAttribute('aria-expanded')).toBe('true');
    expect(await options(page).allTextContents()).toEqual(['GPT-5.1', 'GPT-5', 'GPT-5 mini', 'GPT-5 nano', 'GPT-4.1']);

    const search = page.getByPlaceholder('Search model...');
    await search.fill('NANO');
    expect(await options(page).allTextContents()).toEqual(['GPT-5 nano']);
    await search.fill('gpt-5');
    await expect.poll(async () => (await options(page).allTextContents())[0]).toBe('GPT-5');
    await search.fill('zzz');
    await expect.poll(() => page.getByText('No model found.').isVisible()).toBe(true);

    await search.fill('41');
    await page.keyboard.press('Enter');
    await expect.poll(() => changes(page)).toBe('gpt-4.1');
    expect(await trigger(page).textContent()).toBe('GPT-4.1');
    // The after-change callback put the focus back into the text field.
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute('aria-label'))).toBe('Text');
    expect(browser().errors).toEqual([]);
    await page.close();
  });

  it('opens by Control+Shift+7 pressed in a text field, and choosing the current model clears it', async () => {
    const page = await openPicker();
    const field = page.getByLabel('Text');
    await field.fill('abc');
    // On a US layout Shift+7 produces "&": only the physical key says 7.
    await field.press('Control+Shift+Digit7');
    await expect.poll(() => trigger(page).getAttribute('aria-expanded')).toBe('true');
    expect(await field.inputValue()).toBe('abc');

    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await expect.poll(() => changes(page)).toBe('(cleared)');
    expect(await trigger(page).getAttribute('aria-expanded')).toBe('false');
    await page.close();
  });

  it('opens from the produced character 7 on a layout where the key is elsewhere, suppressing the default', async () => {
    const page = await openPicker();
    const prevented = await page.getByLabel('Text').evaluate((field) => {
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
    await page.close();
  });

  it('shows the shortcut hint at once on hover', async () => {
    const page = await openPicker();
    await trigger(page).hover();
    await expect.poll(() => page.getByRole('tooltip').textContent()).toBe('Ctrl⇧7to open');
    await page.close();
  });
});
