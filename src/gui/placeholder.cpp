// The widgets library is filled by the main window.
namespace {
[[maybe_unused]] int vellumGuiPlaceholder = 0;
}
