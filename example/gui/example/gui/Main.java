package example.gui;

import java.awt.BorderLayout;
import java.awt.Color;
import java.awt.Font;
import java.awt.Toolkit;
import java.awt.event.KeyAdapter;
import java.awt.event.KeyEvent;
import java.awt.event.MouseAdapter;
import java.awt.event.MouseEvent;
import java.io.File;
import javax.swing.BorderFactory;
import javax.swing.ImageIcon;
import javax.swing.JFrame;
import javax.swing.JLabel;
import javax.swing.SwingConstants;
import javax.swing.SwingUtilities;

/**
 * The example's desktop variant: a small window that shows the files it was opened with (an
 * image shows as itself) and closes on a click or Escape.
 */
public final class Main {
  public static void main(String[] args) {
    // Java's X11 toolkit names the windows' class after the class whose main thread starts it
    // ("example-gui-Main"), which the desktop entry's StartupWMClass names.
    Toolkit.getDefaultToolkit();
    SwingUtilities.invokeLater(() -> show(args));
  }

  private static void show(String[] args) {
    JFrame frame = new JFrame("Example");
    frame.setDefaultCloseOperation(JFrame.EXIT_ON_CLOSE);
    JLabel label = new JLabel("Hello from Example.app", SwingConstants.CENTER);
    label.setFont(label.getFont().deriveFont(Font.BOLD, 18f));
    label.setHorizontalTextPosition(SwingConstants.CENTER);
    label.setVerticalTextPosition(SwingConstants.BOTTOM);
    label.setIconTextGap(16);
    label.setBorder(BorderFactory.createEmptyBorder(24, 32, 24, 32));
    for (String arg : args) {
      String path = arg.startsWith("file://") ? arg.substring("file://".length()) : arg;
      if (new File(path).isFile()) label.setIcon(new ImageIcon(path));
    }
    frame.getContentPane().setBackground(Color.WHITE);
    frame.getContentPane().add(label, BorderLayout.CENTER);
    frame.addKeyListener(
        new KeyAdapter() {
          @Override
          public void keyPressed(KeyEvent event) {
            if (event.getKeyCode() == KeyEvent.VK_ESCAPE) System.exit(0);
          }
        });
    label.addMouseListener(
        new MouseAdapter() {
          @Override
          public void mouseClicked(MouseEvent event) {
            System.exit(0);
          }
        });
    frame.pack();
    frame.setLocationRelativeTo(null);
    frame.setVisible(true);
  }
}
