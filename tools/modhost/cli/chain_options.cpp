#include "tools/modhost/cli/chain_options.h"

namespace modhost {

ChainOptions::ChainOptions(OptionParser* parser, std::vector<ModuleSetup>* modules,
                           const std::vector<std::string>* operands)
    : modules_(modules), operands_(operands) {
    modules_->assign(1, ModuleSetup());
    parser->action("--then", [this] {
        modules_->emplace_back();
        starts_.push_back(operands_->size());
    });
    parser->option("--set", [this](const std::string& value, std::string* why) {
        ParameterSetting setting;
        std::string error;
        if (!parseSetting(value, &setting, &error)) {
            *why = "needs NAME=VALUE";
            return false;
        }
        modules_->back().settings.push_back(setting);
        return true;
    });
}

bool ChainOptions::takeLibraries(size_t firstOperands, const char* firstNeeds,
                                 int* exitCode) const {
    const std::vector<std::string>& operands = *operands_;
    for (size_t k = 0; k < starts_.size(); ++k) {
        const size_t end = k + 1 < starts_.size() ? starts_[k + 1] : operands.size();
        const size_t wanted = k == 0 ? firstOperands : 1;
        if (end - starts_[k] != wanted) {
            *exitCode = badUsage(
                k == 0 ? std::string(firstNeeds)
                       : "each --then needs one LIB, module " + std::to_string(k + 1) +
                             (end == starts_[k] ? " has none"
                                                : " has " + operands[starts_[k] + 1] + " too"));
            return false;
        }
        (*modules_)[k].library = operands[starts_[k]];
    }
    return true;
}

}  // namespace modhost
