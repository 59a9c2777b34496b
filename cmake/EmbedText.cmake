# Writes OUTPUT, a C++ file that defines `const std::string_view tandrel::NAME` as the text of INPUT,
# so that a data file ships inside the program that reads it.
file(READ "${INPUT}" text)
file(WRITE "${OUTPUT}" "#include <string_view>\nnamespace tandrel {\nextern const std::string_view ${NAME};\nconst std::string_view ${NAME} = R\"velloro_text(${text})velloro_text\";\n}\n")
