import { AppProvider } from "../state/AppContext";
import { AppShell } from "./AppShell";

export function AppRoot() {
  return (
    <AppProvider>
      <AppShell />
    </AppProvider>
  );
}
