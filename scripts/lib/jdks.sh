# Finds the JVMs of this machine.

# Prints "<feature version> <word size> <home>" for each JVM, the one in JAVA_HOME first.
list_jvms() {
  local home version elf_class on_path
  on_path=$(command -v java) && on_path=$(dirname "$(dirname "$(realpath "$on_path")")")
  for home in "${JAVA_HOME:-}" "$on_path" /usr/lib/jvm/* /usr/java/* /opt/* "${HOME:-}"/.sdkman/candidates/java/*; do
    [[ -x $home/bin/java && -f $home/release ]] || continue
    version=$(sed -n 's/^JAVA_VERSION="\([0-9]*\).*/\1/p' "$home/release")
    elf_class=$(od -An -tu1 -j4 -N1 "$home/bin/java")
    echo "$version $((elf_class * 32)) $(realpath "$home")"
  done | awk '!seen[$0]++'
}

# Prints the home of a Java 17 of the given word size that has the given tool.
find_java_17() {
  local version size home
  while read -r version size home; do
    if [[ $version == 17 && $size == "$1" && -x $home/bin/$2 ]]; then
      echo "$home"
      return
    fi
  done < <(list_jvms)
  echo "No $1-bit Java 17 with '$2' was found; install one, or set JAVA_HOME." >&2
  return 1
}

# Prints "<word size> <home>" of the JVM that the user's environment names: JAVA_HOME, else the java on PATH, else a
# Java 17 of this machine.
find_users_java() {
  local home=${JAVA_HOME:-}
  if [[ -z $home ]] && home=$(command -v java); then home=$(dirname "$(dirname "$(realpath "$home")")"); fi
  if [[ -z $home ]]; then home=$(find_java_17 64 java); fi
  if [[ ! -x $home/bin/java ]]; then
    echo "$home/bin/java is no program; set JAVA_HOME to a JDK." >&2
    return 1
  fi
  local size
  if [[ $(head -c 4 "$home/bin/java") == $'\x7fELF' ]]; then
    size=$(($(od -An -tu1 -j4 -N1 "$home/bin/java") * 32))
  else
    # A script that starts the JVM: ask the JVM.
    size=$("$home/bin/java" -XshowSettings:properties -version 2>&1 | sed -n 's/^ *sun\.arch\.data\.model = //p')
  fi
  if [[ $size != 32 && $size != 64 ]]; then
    echo "Cannot tell whether $home/bin/java is a 32-bit or a 64-bit JVM; set JAVA_HOME to a JDK." >&2
    return 1
  fi
  echo "$size $home"
}
