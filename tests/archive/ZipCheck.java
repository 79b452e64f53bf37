// Reads every entry of each archive named on the command line twice, as Java
// programs do: through java.util.zip.ZipFile (the central directory, with
// its ZIP64 checks) and through ZipInputStream (the local headers only, as
// a stream). Prints one line per problem, "<archive>: <what>", and exits 1
// when there was any; silent with exit 0 when every entry read back whole.
//
//   java ZipCheck.java ARCHIVE...
import java.io.BufferedInputStream;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.util.ArrayList;
import java.util.Enumeration;
import java.util.List;
import java.util.zip.CRC32;
import java.util.zip.ZipEntry;
import java.util.zip.ZipFile;
import java.util.zip.ZipInputStream;

public class ZipCheck {
  static final byte[] buffer = new byte[1 << 16];

  // Reads `in` to its end; returns {size, crc}.
  static long[] drain(InputStream in) throws IOException {
    CRC32 crc = new CRC32();
    long size = 0;
    for (int n; (n = in.read(buffer)) > 0; size += n) crc.update(buffer, 0, n);
    return new long[] {size, crc.getValue()};
  }

  // ZipFile does not check CRCs itself: compared here with the directory's.
  static List<String> readCentral(String path, List<String> problems) {
    List<String> names = new ArrayList<>();
    try (ZipFile zf = new ZipFile(path)) {
      for (Enumeration<? extends ZipEntry> e = zf.entries(); e.hasMoreElements();) {
        ZipEntry entry = e.nextElement();
        names.add(entry.getName());
        try (InputStream in = zf.getInputStream(entry)) {
          long[] got = drain(in);
          if (got[0] != entry.getSize() || got[1] != entry.getCrc())
            problems.add("ZipFile: " + entry.getName() + ": size/CRC " + got[0] + "/" + got[1]
                + ", directory says " + entry.getSize() + "/" + entry.getCrc());
        }
      }
    } catch (Exception ex) {
      problems.add("ZipFile: " + ex);
    }
    return names;
  }

  // ZipInputStream checks each entry's CRC and size when it reaches its end.
  static List<String> readStream(String path, List<String> problems) {
    List<String> names = new ArrayList<>();
    try (ZipInputStream zin =
             new ZipInputStream(new BufferedInputStream(new FileInputStream(path)))) {
      for (ZipEntry entry; (entry = zin.getNextEntry()) != null;) {
        names.add(entry.getName());
        drain(zin);
      }
    } catch (Exception ex) {
      problems.add("ZipInputStream: " + ex);
    }
    return names;
  }

  public static void main(String[] args) {
    boolean bad = false;
    for (String path : args) {
      List<String> problems = new ArrayList<>();
      List<String> central = readCentral(path, problems);
      List<String> local = readStream(path, problems);
      if (problems.isEmpty() && !central.equals(local))
        problems.add("ZipFile and ZipInputStream list different names");
      for (String p : problems) System.out.println(path + ": " + p);
      bad |= !problems.isEmpty();
    }
    System.exit(bad ? 1 : 0);
  }
}
