// Placeholder until the asset pipeline lands: emits an empty table.
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    std::string out, ns, fn;
    for (int i = 1; i + 1 < argc; ++i) {
        std::string a = argv[i];
        if (a == "--out") out = argv[++i];
        else if (a == "--namespace") ns = argv[++i];
        else if (a == "--function") fn = argv[++i];
    }
    std::ofstream f(out);
    f << "#include \"shell/assets.hpp\"\nnamespace " << ns << " {\nconst shell::AssetTable& " << fn
      << "() { static const shell::AssetTable t; return t; }\n}\n";
    return f ? 0 : 1;
}
