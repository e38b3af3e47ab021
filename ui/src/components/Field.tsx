// A form control with its label, as the settings dialog and the prompt card's toolbar show them.
import { useId, type ReactNode } from "react";
import { numberFromField, type NumberLimits } from "../lib/promptOptions";

export type FieldProps = {
  id: string;
  label: string;
  /** In a toolbar: label and control stand side by side in the row, without a box of their own. */
  inRow?: boolean;
  children: ReactNode;
};

/** The label names the control of that id. */
export function Field({ id, label, inRow = false, children }: FieldProps) {
  if (inRow) {
    return (
      <>
        <label className="small muted" htmlFor={id}>
          {label}
        </label>
        {children}
      </>
    );
  }
  return (
    <div className="field">
      <label htmlFor={id}>{label}</label>
      {children}
    </div>
  );
}

export type NumberFieldProps = {
  label: string;
  value: number;
  /** The field's number at each change (see `numberFromField`). */
  onValue: (value: number) => void;
  limits?: NumberLimits;
  width?: number;
  inRow?: boolean;
};

/** A number input with its label. */
export function NumberField({ label, value, onValue, limits, width, inRow }: NumberFieldProps) {
  const id = useId();
  return (
    <Field id={id} label={label} inRow={inRow}>
      <input
        id={id}
        className="input"
        type="number"
        {...limits}
        style={width === undefined ? undefined : { width }}
        value={value}
        onChange={(e) => onValue(numberFromField(e.target.value))}
      />
    </Field>
  );
}
