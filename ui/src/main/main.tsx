import { renderDocument } from '@/shared/document-root';
import { MainApp } from './main-app';
import '@/styles.css';

renderDocument(<MainApp />);
