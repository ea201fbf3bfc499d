#pragma once

// The mouse wheel and value pickers. Qt steps a combo box, a spin box or a date field on every
// notch turned over it, and gives it the keyboard focus on the way (Qt::WheelFocus): a shop
// scrolling a form with the pointer resting on a power box changed the power, and the lens and
// totals that follow it, without a click. In this application a picker (QComboBox,
// QAbstractSpinBox and everything made from them) takes the wheel only while it holds the focus,
// which the person gives it with a click or Tab; over any other picker the wheel goes on to what
// lies around it, so the page under the pointer scrolls. A picker takes the focus by click or Tab
// only (Qt::StrongFocus), never by the wheel.
namespace pickerwheel {

// Puts the rule in force for the whole application: one event filter on the application object,
// which sees every widget as it is polished (its focus policy) and every wheel event on its way
// (a picker's own and one passed to it by a child; inside a graphics scene, as the proxy hands it
// on). Called once at start-up, before any widget is made; calling it again does nothing.
void install();

} // namespace pickerwheel
