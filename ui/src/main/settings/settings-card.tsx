import type { ReactNode } from 'react';
import { cn } from '@/shared/lib/cn';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '@/shared/ui/card';

export function SettingsCard({
  title,
  description,
  danger,
  children,
}: {
  title: string;
  description: string;
  danger?: boolean;
  children: ReactNode;
}) {
  return (
    <Card className={cn('gap-0 py-0', danger && 'border-destructive/60')} aria-label={title} role="region">
      <CardHeader className="border-b py-4">
        <CardTitle className={cn(danger && 'text-destructive')}>{title}</CardTitle>
        <CardDescription>{description}</CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-5 py-5">{children}</CardContent>
    </Card>
  );
}

/** A setting: its label and help on the left, its control on the right. */
export function SettingRow({ label, help, control, children }: { label: ReactNode; help?: ReactNode; control?: ReactNode; children?: ReactNode }) {
  return (
    <div className="flex flex-col gap-2">
      <div className="flex items-center justify-between gap-6">
        <div className="flex flex-col gap-1">
          <span className="text-sm font-medium">{label}</span>
          {help ? <span className="text-sm text-muted-foreground">{help}</span> : null}
        </div>
        {control}
      </div>
      {children}
    </div>
  );
}

export const ErrorLine = ({ children }: { children: ReactNode }) => (
  <p className="text-sm text-destructive" role="alert">
    {children}
  </p>
);

export const NoteLine = ({ children }: { children: ReactNode }) => <p className="text-xs text-muted-foreground">{children}</p>;
