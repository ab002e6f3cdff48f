import { useId, useState, type ReactNode } from 'react';
import { Controller, useForm, useWatch } from 'react-hook-form';
import { zodResolver } from '@hookform/resolvers/zod';
import { ChevronDownIcon, ChevronRightIcon } from 'lucide-react';
import { cn } from '@/shared/lib/cn';
import { modelForSubmit } from '@/shared/models/model-catalogue';
import { ModelPicker } from '@/shared/models/model-picker';
import { ShortcutRefused } from '@/shared/prompts/prompt-store';
import type { Prompt, PromptInput } from '@/shared/prompts/prompt-types';
import { usePromptChanges } from '@/shared/prompts/use-prompts';
import { Button } from '@/shared/ui/button';
import { Input, Textarea } from '@/shared/ui/input';
import { Label } from '@/shared/ui/label';
import { Switch } from '@/shared/ui/switch';
import { toast } from '@/shared/ui/toast-area';
import { Tooltip, TooltipContent, TooltipTrigger } from '@/shared/ui/tooltip';
import { withPendingToast } from '../common/pending-toast';
import { DesktopBindingNote } from '../shortcuts/desktop-binding-note';
import { ShortcutRecorder } from '../shortcuts/shortcut-recorder';
import { requestAccessibilityPermission, useAccessibilityPermission } from '../system/use-accessibility';
import { isMacOs, useOsType } from '../system/use-os';
import { previewText, promptFormSchema, startingValues, type PromptFormInput, type PromptFormValues } from './prompt-form';

function Field({ id, label, help, error, children }: { id: string; label: string; help: string; error?: string; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-2">
      <Label htmlFor={id}>{label}</Label>
      {children}
      <p className="text-xs text-muted-foreground" id={`${id}-help`}>
        {help}
      </p>
      {error ? (
        <p className="text-xs text-destructive" role="alert" data-field-error={id}>
          {error}
        </p>
      ) : null}
    </div>
  );
}

function SwitchRow({ label, help, children, extra }: { label: string; help: string; children: ReactNode; extra?: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-4 rounded-md border p-3">
      <div className="flex flex-col gap-1">
        <span className="text-sm font-medium">{label}</span>
        <span className="text-xs text-muted-foreground">{help}</span>
        {extra}
      </div>
      {children}
    </div>
  );
}

/** Turns a stored pair the catalogue lacks into the fallback, with its warning. */
function toPromptInput(values: PromptFormValues): PromptInput {
  const { entry, warning } = modelForSubmit(values.provider, values.model);
  if (warning) toast.warning(warning);
  return {
    name: values.name,
    prompt: values.prompt,
    model: entry.name,
    provider: entry.provider,
    shortcut: values.shortcut ?? null,
    showDiff: values.showDiff,
    useSelectedText: values.useSelectedText,
  };
}

export interface PromptEditorProps {
  prompt?: Prompt;
  /** Runs as soon as the form is handed to the store, without waiting for it. */
  onSubmitted: () => void;
}

export function PromptEditor({ prompt, onSubmitted }: PromptEditorProps) {
  const { createPromptAsync, updatePromptAsync } = usePromptChanges();
  const { control, register, handleSubmit, formState } = useForm<PromptFormInput, unknown, PromptFormValues>({
    resolver: zodResolver(promptFormSchema),
    defaultValues: startingValues(prompt),
    mode: 'onSubmit',
    reValidateMode: 'onChange',
  });
  const [previewShown, setPreviewShown] = useState(true);
  const [advancedOpen, setAdvancedOpen] = useState(false);
  const promptText = useWatch({ control, name: 'prompt' }) ?? '';
  const os = useOsType();
  const permission = useAccessibilityPermission();
  const needsPermission = isMacOs(os) && permission.granted !== true;
  const ids = { name: useId(), prompt: useId(), model: useId(), shortcut: useId() };
  const errors = formState.errors;

  const submit = handleSubmit((values) => {
    const input = toPromptInput(values);
    // A shortcut the core refused was not stored: the user learns which and why.
    const failure = (fixed: string, kept: string) => (reason: unknown) =>
      reason instanceof ShortcutRefused ? `${kept} ${reason.why}` : fixed;
    if (prompt) {
      void withPendingToast(updatePromptAsync({ id: prompt.id, changes: { ...input } }), {
        loading: 'Updating prompt...',
        success: 'Successfully updated the prompt.',
        error: failure('Error updating the prompt.', 'The prompt was updated and kept its old shortcut:'),
      });
    } else {
      void withPendingToast(createPromptAsync(input), {
        loading: 'Creating prompt...',
        success: 'Successfully created the prompt.',
        error: failure('Error creating the prompt.', 'The prompt was created without a shortcut:'),
      });
    }
    onSubmitted();
  });

  return (
    <form className="flex flex-col gap-5" onSubmit={(event) => void submit(event)} noValidate>
      <Field id={ids.name} label="Name" help="This is only visible to you and helps identify the prompt." error={errors.name?.message}>
        <Input id={ids.name} placeholder="e.g., Translate to English" aria-invalid={Boolean(errors.name)} {...register('name')} />
      </Field>
      <Field
        id={ids.prompt}
        label="Prompt"
        help="Your selected text or clipboard content will be appended after this prompt."
        error={errors.prompt?.message}
      >
        <Textarea
          id={ids.prompt}
          rows={4}
          placeholder="e.g., Translate this text to English..."
          aria-invalid={Boolean(errors.prompt)}
          {...register('prompt')}
        />
      </Field>
      <div className="-mt-3 flex flex-col gap-2">
        <Button
          variant="ghost"
          size="sm"
          className="w-fit px-2 text-xs text-muted-foreground"
          aria-expanded={previewShown}
          onClick={() => setPreviewShown((shown) => !shown)}
        >
          <ChevronDownIcon aria-hidden className={cn('transition-transform', !previewShown && '-rotate-90')} />
          {previewShown ? 'Hide preview' : 'Show preview'}
        </Button>
        {previewShown ? (
          <div className="rounded-md border border-dashed p-3" data-testid="prompt-preview">
            <p className="mb-1 text-xs font-medium text-muted-foreground">Final prompt preview</p>
            <p className="whitespace-pre-wrap break-words font-mono text-xs">{previewText(promptText)}</p>
          </div>
        ) : null}
      </div>
      <Field id={ids.model} label="Model" help="Choose which AI model to use." error={errors.model?.message}>
        <Controller
          control={control}
          name="model"
          render={({ field }) => (
            <ModelPicker
              value={field.value ?? ''}
              onChange={(entry) => {
                // Choosing the chosen model again keeps it: the button goes on
                // showing it, so clearing it there would leave a form that
                // cannot be sent for a reason the user cannot see.
                if (entry) field.onChange(entry.name);
              }}
            />
          )}
        />
      </Field>
      <Field id={ids.shortcut} label="Global Shortcut" help="Execute this prompt from anywhere on your computer.">
        <Controller
          control={control}
          name="shortcut"
          render={({ field }) => (
            <>
              <ShortcutRecorder id={ids.shortcut} value={field.value} onChange={field.onChange} />
              <DesktopBindingNote
                accelerator={field.value ?? null}
                promptId={prompt ? prompt.id : null}
                label={prompt?.name}
              />
            </>
          )}
        />
      </Field>
      <Button variant="outline" className="w-full justify-between" aria-expanded={advancedOpen} onClick={() => setAdvancedOpen((o) => !o)}>
        Advanced Options
        <ChevronRightIcon aria-hidden className={cn('transition-transform', advancedOpen && 'rotate-90')} />
      </Button>
      {advancedOpen ? (
        <div className="flex flex-col gap-3" data-testid="advanced-options">
          <SwitchRow label="Show Diff View" help="Display changes in a comparison view by default.">
            <Controller
              control={control}
              name="showDiff"
              render={({ field }) => <Switch aria-label="Show Diff View" checked={field.value} onCheckedChange={field.onChange} />}
            />
          </SwitchRow>
          <SwitchRow
            label="Use Selected Text"
            help="Automatically capture selected text when triggered via global shortcut (simulates Cmd+C or Ctrl+C)."
            extra={
              needsPermission ? <span className="text-xs text-yellow-600 dark:text-yellow-400">Requires accessibility permission</span> : null
            }
          >
            <Controller
              control={control}
              name="useSelectedText"
              render={({ field }) => {
                const control = (
                  <Switch
                    aria-label="Use Selected Text"
                    checked={field.value}
                    onCheckedChange={field.onChange}
                    disabled={permission.isLoading || needsPermission}
                  />
                );
                if (!needsPermission) return control;
                return (
                  <Tooltip>
                    <TooltipTrigger asChild>
                      <span tabIndex={0}>{control}</span>
                    </TooltipTrigger>
                    <TooltipContent className="flex max-w-64 flex-col gap-2">
                      <span>Accessibility permission not granted. This feature requires permission to capture selected text.</span>
                      <Button size="sm" variant="secondary" className="w-full" onClick={requestAccessibilityPermission}>
                        Grant Permission
                      </Button>
                    </TooltipContent>
                  </Tooltip>
                );
              }}
            />
          </SwitchRow>
        </div>
      ) : null}
      <Button type="submit" className="w-full">
        {prompt ? 'Update Prompt' : 'Create Prompt'}
      </Button>
    </form>
  );
}
