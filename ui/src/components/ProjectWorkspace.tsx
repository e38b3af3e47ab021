export function ProjectWorkspace() { return null; }
