/*
 * Composes the exception for a setting that cannot be applied and returns it without throwing,
 * choosing the wording by whether Application is building a design.
 */
#include "components/internal/SettingError.h"

#include <string>

#include "components/Application.h"

Exception SettingError(const TComponent& Component, std::string_view Setting,
                       std::string_view Message) {
    if (!Application->BuildingDesign()) {
        return Exception(std::string(Message));
    }
    std::string Text = "Error reading ";
    Text += Component.Name();
    Text += '.';
    Text += Setting;
    Text += ": ";
    Text += Message;
    return Exception(std::move(Text));
}
