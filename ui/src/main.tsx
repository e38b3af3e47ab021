import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { AppRoot } from "./components/AppRoot";
import { prepareDateFormat } from "./lib/dates";
import { beginStartLoad, defaultSettings } from "./state/AppContext";
import "./styles.css";

beginStartLoad();
// While the native side answers: the project list shows dates in the language of the settings,
// most likely the default one.
prepareDateFormat(defaultSettings.language);
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <AppRoot />
  </StrictMode>,
);
