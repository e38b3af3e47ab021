// The records exchanged with the native side, with their JSON keys in declaration order.

export type GeneratedFile = {
  path: string;
  content: string;
};

export type GenerationParams = {
  model: string;
  temperature: number;
  maxTokens: number;
  seed: number;
};

export type Generation = {
  id: string;
  prompt: string;
  promptType: string;
  params: GenerationParams;
  files: GeneratedFile[];
  createdAt: number;
  status: string;
  error?: string | null;
};

export type ProjectSnapshot = {
  id: string;
  name: string;
  savedAt: number;
  prompt: string;
  files: GeneratedFile[];
  appName: string;
  version: string;
};

export type Project = {
  id: string;
  name: string;
  description: string;
  appName: string;
  version: string;
  icon: string;
  createdAt: number;
  updatedAt: number;
  history: ProjectSnapshot[];
  currentGenerationId: string | null;
  generations: Generation[];
};

export type AppSettings = {
  language: string;
  theme: string;
  apiKey: string;
  model: string;
  imageModel: string;
  temperature: number;
  maxTokens: number;
};

export type BuildInfo = {
  id: string;
  projectName: string;
  appName: string;
  version: string;
  status: string;
  message: string;
  exePath: string | null;
  log: string[];
};

/** Argument of `generate`. */
export type AiRequest = {
  prompt: string;
  promptType: string;
  generationParams: GenerationParams;
};

/** Argument of `generate_image`. */
export type ImageRequest = {
  prompt: string;
  model: string;
  width: number;
  height: number;
};

/** Argument of `start_build`. */
export type BuildRequest = {
  projectName: string;
  appName: string;
  version: string;
  icon: string;
  files: GeneratedFile[];
};

/** Payload of the "build-log" event. */
export type BuildLogPayload = {
  line: string;
};
