// The fixed texts sent to the AI text service and the composition of the user message.
#pragma once

#include <string>
#include <string_view>

namespace utils::prompt {

// The `content` of the system chat message.
extern const std::string_view kSystemMessage;
// The 13 fixed lines that open every user message; the prompt type follows directly.
extern const std::string_view kUserTemplate;

// The user message: the template, the prompt type, "\nUser request: ", the prompt,
// "\nGeneration parameters: " and the parameter JSON. Values go in unchanged; note the
// argument order (prompt first) differs from the order in the text.
std::string compose_prompt(std::string_view prompt, std::string_view prompt_type,
                           std::string_view params_json);

}  // namespace utils::prompt
