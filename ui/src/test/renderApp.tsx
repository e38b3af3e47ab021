import { act, render } from "@testing-library/react";
import { useLayoutEffect, type ReactNode } from "react";
import { AppProvider, useApp, type AppContextValue } from "../state/AppContext";

export type AppHandle = { readonly current: AppContextValue };

// Hands over each committed context value: a render that React throws away leaves none behind.
function Probe({ onValue }: { onValue: (app: AppContextValue) => void }) {
  const app = useApp();
  useLayoutEffect(() => {
    onValue(app);
  });
  return null;
}

/** Lets pending answers of the fake bridge and the renders they cause run to their end. */
export async function flush() {
  await act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });
}

/** Renders the provider (with optional views inside) and gives the newest context value. */
export async function renderApp(children?: ReactNode) {
  const into: { current: AppContextValue | null } = { current: null };
  const view = render(
    <AppProvider>
      <Probe
        onValue={(value) => {
          into.current = value;
        }}
      />
      {children}
    </AppProvider>,
  );
  await flush();
  const app = {
    get current() {
      return into.current!;
    },
  };
  return { app, view };
}
