import { renderDocument } from '@/shared/document-root';
import { PromptApp } from './prompt-app';
import '@/styles.css';

renderDocument(<PromptApp />);
